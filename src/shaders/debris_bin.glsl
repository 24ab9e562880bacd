#version 410 core
// Debris binning: one fragment per screen tile of the render pass lists, as a
// 96-bit mask, the pieces whose drawing or contact shadow can reach that tile.
// Built with debris_projection.glsl inserted after the version line (see
// debris_programs.cpp).
in vec2 uv;
layout(location = 0) out uvec4 binMask;
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform ivec2 binGrid;

const int PIECES = 96;
// Float rounding of tile edges and of the render pass's own tests is far
// below these; they only keep the bins conservative.
const float REL_MARGIN = 0.01;
const float ABS_MARGIN = 1e-4;
// Shadows weaker than 1/4096 are dropped: ln(0.5 * 4096), the log range from
// the shadow's peak strength 0.5 down to that floor.
const float SHADOW_LOG_RANGE = 7.6246189862;
const float SHADOW_TOP = 0.08;    // the render pass draws shadows below this uv.y
const float FLOOR_Y = 0.03;

bool discTouchesRect(vec2 centre, float radius, vec2 lo, vec2 hi)
{
    vec2 d = clamp(centre, lo, hi) - centre;
    return dot(d, d) <= radius * radius;
}

bool rectsOverlap(vec2 aLo, vec2 aHi, vec2 bLo, vec2 bHi)
{
    return all(lessThanEqual(aLo, bHi)) && all(lessThanEqual(bLo, aHi));
}

// The contact shadow is exp(-D / s2) * exp(-12 max(hgt, 0)) * 0.5 with
// D = dx^2 + (5 dy)^2 about (cp.x, FLOOR_Y); it reaches 1/4096 only where
// D <= s2 * (SHADOW_LOG_RANGE - 12 max(hgt, 0)), inside the rectangle
// |dx| <= R, |dy| <= R / 5 with R the square root of that bound.
bool shadowTouchesRect(float posY, float life, Projected pr, vec2 lo, vec2 hi)
{
    float hgt = posY - FLOOR_Y;
    if (!(hgt < 0.2) || !(life >= 0.001)) return false;
    float budget = SHADOW_LOG_RANGE - max(hgt, 0.0) * 12.0;
    if (!(budget > 0.0)) return false;
    float s2 = max(2.0 * pr.sz0 * pr.sz0, 1e-6);
    float r = sqrt(s2 * budget);
    float rx = r * (1.0 + REL_MARGIN) + ABS_MARGIN;
    float ry = r / 5.0 * (1.0 + REL_MARGIN) + ABS_MARGIN;
    vec2 sLo = vec2(pr.cp.x - rx, FLOOR_Y - ry);
    vec2 sHi = vec2(pr.cp.x + rx, min(FLOOR_Y + ry, SHADOW_TOP + ABS_MARGIN));
    return rectsOverlap(sLo, sHi, lo, hi);
}

bool pieceTouchesTile(int i, vec2 lo, vec2 hi)
{
    ivec2 t = ivec2(i, 0);
    float life = texelFetch(s1Tex, t, 0).r;
    // Dead pieces neither draw (life > 0) nor cast a shadow (life >= 0.001).
    if (!(life > 0.0)) return false;
    vec4 st0 = texelFetch(s0Tex, t, 0);
    float size = texelFetch(s2Tex, t, 0).r;
    float z = texelFetch(s3Tex, t, 0).r;
    Projected pr = projectPiece(st0.xy, st0.zw, size, z);
    // The render pass compares squares, so the reach acts by its magnitude.
    float reach = abs(pr.ext) * (1.0 + REL_MARGIN) + ABS_MARGIN;
    if (discTouchesRect(pr.cp, reach, lo, hi)) return true;
    return shadowTouchesRect(st0.y, life, pr, lo, hi);
}

void main()
{
    ivec2 t = ivec2(gl_FragCoord.xy);
    vec2 grid = vec2(max(binGrid, ivec2(1)));
    // The tile's rectangle in P space (uv with x scaled by aspect).
    vec2 lo = vec2(t) / grid * vec2(aspect, 1.0);
    vec2 hi = vec2(t + 1) / grid * vec2(aspect, 1.0);
    uvec4 mask = uvec4(0u);
    for (int w = 0; w < 3; ++w) {
        uint bits = 0u;
        for (int b = 0; b < 32; ++b) {
            if (pieceTouchesTile(w * 32 + b, lo, hi)) bits |= 1u << uint(b);
        }
        mask[w] = bits;
    }
    binMask = mask;
}
