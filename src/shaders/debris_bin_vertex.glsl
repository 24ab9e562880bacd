#version 410 core
// Debris binning, vertex stage. Instance 2i is piece i's drawing reach and
// instance 2i + 1 its contact shadow, each drawn as one quad over the block of
// screen tiles its bounding rectangle overlaps (the bin texture's viewport is
// the tile grid, one pixel per tile). Dead pieces, pieces out of shadow range
// and non-finite values collapse to nothing, so an empty pool rasterises no
// fragment at all. The fragment stage (debris_bin.glsl) keeps only the tiles
// the disc or rectangle really touches.
// Built with debris_projection.glsl inserted after the version line (see
// debris_programs.cpp).
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform ivec2 binGrid;
uniform int mShape;
uniform float mQuant;
uniform float mFlutW;

flat out int pieceIndex;
flat out int isShadow;
flat out vec4 area;   // reach: centre.xy, radius; shadow: lo.xy, hi.xy (P space)

const int PIECES = 96;
// Float rounding of tile edges and of the render pass's own tests is far
// below these; they only keep the bins conservative.
const float REL_MARGIN = 0.01;
const float ABS_MARGIN = 1e-4;
const float SHADOW_TOP = 0.08;    // the render pass draws shadows below this uv.y
const float FLOOR_Y = 0.03;
// A cloud's coverage falls below the render pass's 0.001 floor within 1.96
// piece sizes of its centre (its three lobes and its end-of-life blob), and
// within 1.85 while it is too young for the blob (life >= 0.5).
const float CLOUD_REACH = 2.0;
const float YOUNG_CLOUD_REACH = 1.86;

const vec2 CORNERS[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0),
                                vec2(0.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));

// How far from its centre a live piece can draw. The projection's reach holds
// for every shape; a cloud of known age draws within a tighter circle, which
// matters because gas clouds are the largest pieces.
float drawingReach(Projected pr, float life)
{
    float reach = abs(pr.ext);
    // The tighter circle leans on the render pass's cloud: coverage that only
    // shrinks with size, blur and age, at an unsnapped position.
    if (mShape != 4 || mQuant > 0.5 || !(life <= 1.0) || !(mExpand >= 0.0)) return reach;
    float endB = 1.0 - smoothstep(0.0, 0.5, life);
    float sz = pr.sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB);
    float blurLen = pr.spd * lastDt * 0.5 / max(sz, 1e-4);
    if (!(blurLen >= 0.0)) return reach;
    float sway = abs(mFlutA) / max(mFlutW, 1e-3) * pr.persp;
    float cloud = (endB > 0.0 ? CLOUD_REACH : YOUNG_CLOUD_REACH) * abs(sz) * (1.0 + blurLen) + sway;
    return cloud < reach ? cloud : reach;
}

// The contact shadow is exp(-D / s2) * exp(-12 max(hgt, 0)) * 0.5 with
// D = dx^2 + (5 dy)^2 about (cp.x, FLOOR_Y); it is above 0 only where
// D <= s2 * (SHADOW_LOG_RANGE - 12 max(hgt, 0)), inside the rectangle
// |dx| <= R, |dy| <= R / 5 with R the square root of that bound. False when
// the piece casts none.
bool shadowRect(float posY, float life, Projected pr, out vec2 lo, out vec2 hi)
{
    lo = vec2(0.0);
    hi = vec2(0.0);
    float hgt = posY - FLOOR_Y;
    if (!(hgt < 0.2) || !(life >= 0.001)) return false;
    float budget = SHADOW_LOG_RANGE - max(hgt, 0.0) * 12.0;
    if (!(budget > 0.0)) return false;
    float s2 = max(2.0 * pr.sz0 * pr.sz0, 1e-6);
    float r = sqrt(s2 * budget);
    float rx = r * (1.0 + REL_MARGIN) + ABS_MARGIN;
    float ry = r / 5.0 * (1.0 + REL_MARGIN) + ABS_MARGIN;
    lo = vec2(pr.cp.x - rx, FLOOR_Y - ry);
    hi = vec2(pr.cp.x + rx, min(FLOOR_Y + ry, SHADOW_TOP + ABS_MARGIN));
    return true;
}

void main()
{
    int i = clamp(gl_InstanceID / 2, 0, PIECES - 1);
    pieceIndex = i;
    isShadow = gl_InstanceID % 2;
    area = vec4(0.0);
    gl_Position = vec4(0.0, 0.0, 0.0, 1.0);   // nothing, unless a rectangle is found

    ivec2 t = ivec2(i, 0);
    float life = texelFetch(s1Tex, t, 0).r;
    // Dead pieces neither draw (life > 0) nor cast a shadow (life >= 0.001).
    if (!(life > 0.0)) return;
    vec4 st0 = texelFetch(s0Tex, t, 0);
    float size = texelFetch(s2Tex, t, 0).r;
    float z = texelFetch(s3Tex, t, 0).r;
    Projected pr = projectPiece(st0.xy, st0.zw, size, z);

    vec2 lo, hi;
    if (isShadow == 0) {
        // The render pass compares squares, so the reach acts by its magnitude.
        float reach = drawingReach(pr, life) * (1.0 + REL_MARGIN) + ABS_MARGIN;
        area = vec4(pr.cp, reach, 0.0);
        lo = pr.cp - reach;
        hi = pr.cp + reach;
    } else {
        if (!shadowRect(st0.y, life, pr, lo, hi)) return;
        area = vec4(lo, hi);
    }

    // Tile n spans [n, n + 1] / grid of the frame (x in units of aspect); one
    // tile more on each side absorbs the rounding of this division.
    vec2 grid = vec2(max(binGrid, ivec2(1)));
    vec2 scale = grid / vec2(aspect, 1.0);
    vec2 first = floor(clamp(lo * scale, vec2(-2.0), grid + 1.0)) - 1.0;
    vec2 last = floor(clamp(hi * scale, vec2(-2.0), grid + 1.0)) + 1.0;
    first = max(first, vec2(0.0));
    last = min(last, grid - 1.0);
    // Comparisons written to fail on non-finite values too.
    if (!(first.x <= last.x) || !(first.y <= last.y)) return;
    vec2 corner = mix(first, last + 1.0, CORNERS[gl_VertexID]) / grid;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
