#version 410 core
// Debris render: draws the 96 pieces over the effect image in perspective, lit,
// blurred and shadowed, split into a layer behind and one in front of the body.
// Built with debris_hash.glsl, debris_projection.glsl and debris_phase.glsl
// inserted after the version line (see debris_programs.cpp).
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fxTex;
uniform sampler2D atlasTex;
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform float ptime;
uniform float mLife;
uniform float mTwinkle;
uniform float mAdditive;
uniform float mQuant;
uniform float mFlutW;
uniform int mShape;
#ifdef FX_DEBRIS_SHAPE
// Built for one shape: the shape is a constant, so the other shapes' code
// compiles away instead of running masked on a software rasteriser.
const int SHAPE = FX_DEBRIS_SHAPE;
#else
#define SHAPE mShape
#endif
#ifdef FX_DEBRIS_BINNED
// Drawn as one quad per screen tile that some piece can touch (see
// debris_tile_vertex.glsl); binTex holds per tile a 96-bit mask (r, g, b) of
// those pieces, pieceTex the pieces' frame values (see FX_DEBRIS_PIECE_FRAMES).
uniform usampler2D binTex;
uniform sampler2D pieceTex;
uniform ivec2 binGrid;
flat in ivec2 binTile;
#endif

const int PIECES = 96;
const vec3 Lk = vec3(-0.4472, 0.6202, 0.6202);     // key light, as in Studio 3D
const vec2 ATLAS_GRID = vec2(12.0, 8.0);
const int ATLAS_COLS = 12;
const float PI = 3.14159;
const float TAU = 6.28318;
const vec3 WHITE = vec3(1.0);
const float LOG2E = 1.442695;   // e^x = 2^(x LOG2E)

vec3 unpm(vec4 c, vec3 fallback) { return c.a > 1e-3 ? c.rgb / c.a : fallback; }

// atan defined everywhere: 0 at the origin, where GLSL leaves it undefined.
float satan(float y, float x) { return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x); }

#ifdef FX_DEBRIS_COUNT_READS
// Built for tests: the pixel writes how many stage 1 texels and atlas texels
// it read instead of its colour, to show which pieces the reach test spares.
int stage1Reads = 0;
int atlasReads = 0;
#endif

// Explicit level 0: the reads sit in per-piece branches, where implicit
// derivatives are undefined.
vec4 fxAt(vec2 p) { return textureLod(fxTex, clamp(p, 0.0, 1.0), 0.0); }
// Where piece i's tile of the atlas (row by row) starts, in texture
// coordinates.
vec2 atlasOrigin(int i)
{
    return vec2(float(i % ATLAS_COLS), float(i / ATLAS_COLS)) / ATLAS_GRID;
}
// The atlas at x (0..1) across a piece's tile.
vec4 atlasAt(vec2 origin, vec2 x)
{
#ifdef FX_DEBRIS_COUNT_READS
    ++atlasReads;
#endif
    return textureLod(atlasTex, origin + x / ATLAS_GRID, 0.0);
}
vec4 stage1At(int i)
{
#ifdef FX_DEBRIS_COUNT_READS
    ++stage1Reads;
#endif
    return texelFetch(s1Tex, ivec2(i, 0), 0);
}

// What one output pixel knows, with the light around it fetched on first need.
struct Pixel {
    vec2 uv;
    vec2 P;
    bool envReady;
    vec3 env;
    vec4 floorTap;
};

struct Layers {
    vec4 front;       // premultiplied, in front of the body
    vec4 back;        // premultiplied, behind it
    vec3 glowFront;
    vec3 glowBack;
    float floorShadow;
};

// Everything about a piece this frame that does not depend on the pixel. The
// plain render works it out for every pixel; the binned one reads it from
// pieceTex, which a 96 x PIECE_ROWS pass of this same text fills once per frame.
struct PieceFrame {
    vec2 cp;          // projected centre
    float reach;      // |reach| while alive, -1 once dead (see addPiece)
    float sz;         // size now, with growth and the end-of-life swell
    vec2 lx;          // l = (dot(lx, d), dot(ly, d)) for d the offset from the
    vec2 ly;          // centre after flutter: squeezed, rotated, in piece sizes
    float invFore;    // 1 / foreshortening of the tilt
    float ca;         // rotation (the snapped pixel look rotates unsqueezed)
    float sa;
    float z;
    float endB;       // end-of-life blur, 0..1
    float mScale;     // coverage: depth haze, fade-in, blur thinning and the end-of-life fade
    float colourScale;// colour variety and depth dimming
    float phase;
    vec4 k0;          // shape constants (see shapeConstants)
    vec4 k1;
    vec2 fl;          // flutter offset
    float shadowAmp;  // contact shadow: strength at its centre, and 2 sigma^2
    float shadowS2;
    vec3 n;           // face normal
    float dif;        // key light on the face
    float backside;
    float nearFloor;  // floor bounce light
    vec2 snap;        // pixel look: the snapped centre
    vec2 atlas0;      // where its tile of the atlas starts
    // Used only while the frame values are worked out.
    float life;
    float age;
    float blurLen;
    vec2 vP;          // projected velocity
    float spd;
    float invGrow2;   // clouds: the same mass over a bigger area
};
const int PIECE_ROWS = 10;

// Everything the shapes need about a piece at this pixel.
struct View {
    int i;
    vec2 atlas0;
    float phase;
    vec2 dp;      // offset from the centre after flutter, blur and snapping
    vec2 l;       // rotated, in piece sizes
    vec2 lf;      // l with the tilt's foreshortening
    vec2 tuv;
    float sz;
    float fore;
    vec4 k0;
    vec4 k1;
};

// A shape's coverage and colour at this pixel (c premultiplied).
struct Surface {
    vec4 c;
    float m;
    float emissive;
    float thick;   // how much of the side face shows
};

void readEnv(inout Pixel px)
{
    vec4 envS = fxAt(px.uv + vec2(0.05 / aspect, 0.0)) + fxAt(px.uv - vec2(0.05 / aspect, 0.0))
              + fxAt(px.uv + vec2(0.0, 0.05)) + fxAt(px.uv - vec2(0.0, 0.05));
    px.env = unpm(envS * 0.25, vec3(0.0)) * min(envS.a * 0.25 + 0.15, 1.0);
    px.floorTap = fxAt(vec2(px.uv.x, 0.04));
    px.envReady = true;
}

// A shape that may be lit reads the taps once per pixel before the piece
// loop: inside it a software rasteriser would read them again for every
// piece, masked or not. Same values either way.
// FX_DEBRIS_GLOWING_CLOUD: built for a material whose clouds are at least
// half emissive, so they are never lit and never read the light around them.
// FX_DEBRIS_SNAP, FX_DEBRIS_FLUTTER: built for a material that snaps pieces
// to a grid, or makes them flutter; without them the binned render leaves
// the snapping or the flutter offset (then 0) out.
// FX_DEBRIS_ABOVE_FLOOR: built for tiles whose pixels all lie above the band
// where contact shadows are drawn.
#ifdef FX_DEBRIS_SHAPE
#if FX_DEBRIS_SHAPE != 5 && FX_DEBRIS_SHAPE != 6 && !defined(FX_DEBRIS_GLOWING_CLOUD)
#define FX_ENV_UP_FRONT
#endif
#endif

void fetchEnv(inout Pixel px)
{
#ifndef FX_ENV_UP_FRONT
    if (!px.envReady) readEnv(px);
#endif
}

Surface shapeFragment(View v)
{
    float th = satan(v.lf.y, v.lf.x);
    float rr = 0.72 + 0.14 * sin(3.0 * th + v.phase) + 0.08 * sin(5.0 * th + 1.7 * v.phase);
    float r = length(v.lf);
    float m = 1.0 - smoothstep(rr - 0.06, rr, r);
    float thick = smoothstep(rr - 0.12 - (1.0 - v.fore) * 0.25, rr - 0.04, r) * 0.35;
    return Surface(atlasAt(v.atlas0, v.tuv), m, 0.0, thick);
}

Surface shapePolygon(View v)
{
    float nn = 3.0 + floor(fract(v.phase * 0.37) * 3.0);   // 3, 4 or 5 sides
    float th = satan(v.lf.y, v.lf.x) + v.phase;
    float rp = cos(PI / nn) / cos(mod(th, TAU / nn) - PI / nn);
    float r = length(v.lf);
    float m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
    float thick = smoothstep(0.82 * rp - 0.1 - (1.0 - v.fore) * 0.35, 0.82 * rp - 0.02, r);
    vec4 c = atlasAt(v.atlas0, v.tuv);
    c.rgb += 0.3 * thick * c.a;   // the polished, cut edge catches light
    return Surface(c, m, 0.0, thick);
}

Surface shapeLeaf(View v)
{
    float w = 0.42 * pow(max(1.0 - v.lf.y * v.lf.y, 0.0), 0.7);
    float m = (1.0 - smoothstep(w - 0.05, w, abs(v.lf.x))) * (abs(v.lf.y) <= 1.0 ? 1.0 : 0.0);
    float thick = smoothstep(w - 0.1, w - 0.02, abs(v.lf.x)) * 0.25;
    vec4 c = atlasAt(v.atlas0, v.tuv);
    c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, v.lf.x);
    c.rgb += vec3(0.12, 0.14, 0.05) * exp(-90.0 * v.lf.x * v.lf.x) * c.a;   // the midrib
    return Surface(c, m, 0.0, thick);
}

// Offset along and across the direction of travel, unrotated, in piece sizes.
vec2 travelCoords(View v, vec2 e)
{
    return vec2(dot(v.dp, e), e.x * v.dp.y - e.y * v.dp.x) / v.sz;
}

// A clear little sphere with a bright rim where it reflects the room; its
// colour is final (lit here, not multiplied by its alpha).
Surface shapeDroplet(View v, vec3 env)
{
    vec2 q = travelCoords(v, v.k0.xy);
    q.x /= v.k0.z;
    float m = 1.0 - smoothstep(0.85, 1.0, length(q));
    vec3 body = v.k1.rgb;
    vec3 nd = vec3(0.9 * q.x, 0.9 * q.y, sqrt(max(1.0 - 0.81 * dot(q, q), 0.0)));
    float rim = 1.0 - nd.z;
    float fr = rim * rim * rim;
    vec3 col = mix(body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr);
    col += WHITE * pow(max(dot(reflect(-Lk, nd), vec3(0.0, 0.0, 1.0)), 0.0), 50.0) * 1.6;
    return Surface(vec4(col, 0.85 + 0.15 * fr), m, 0.0, 0.0);
}

// Three soft lobes that slowly roll around each other:
// (e^(-2.2 |l|^2) + 0.7 e^(-3 |l - a|^2) + 0.6 e^(-3.5 |l - b|^2)) 0.32 / grow^2,
// each lobe one exp2 of terms the piece frame worked out (see shapeConstants).
Surface shapeCloud(View v)
{
    float ll = dot(v.l, v.l);
    float m = (exp2(-2.2 * LOG2E * ll) + exp2(v.k1.y + dot(v.k0.xy, v.l) - 3.0 * LOG2E * ll)
               + exp2(v.k1.z + dot(v.k0.zw, v.l) - 3.5 * LOG2E * ll)) * v.k1.w;
    vec4 c = atlasAt(v.atlas0, clamp(v.l * 0.15 + 0.5, 0.02, 0.98));
    return Surface(vec4(unpm(c, vec3(0.5)), 1.0), m, mAdditive, 0.0);
}

// A core with a four-pointed star.
Surface shapeLight(View v)
{
    float r = length(v.l);
    float star = exp(-22.0 * abs(v.l.x)) * exp(-1.5 * v.l.y * v.l.y)
               + exp(-22.0 * abs(v.l.y)) * exp(-1.5 * v.l.x * v.l.x);
    float m = (exp(-14.0 * r * r) + star * 0.5) * v.k0.x;
    return Surface(vec4(v.k1.rgb, 1.0), m, 1.0, 0.0);
}

// A streak trailing behind its head, cooling from white through orange to red.
Surface shapeSpark(View v)
{
    vec2 q = travelCoords(v, v.k0.xy);
    float len = v.k0.z;
    float along = clamp(q.x / len, -1.0, 0.3);
    float m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len));
    m *= v.k0.w;
    return Surface(vec4(v.k1.rgb, 1.0), m, 1.0, 0.0);
}

Surface shapeGrain(View v)
{
    float m = 1.0 - smoothstep(0.7, 1.0, length(v.l));
    return Surface(vec4(v.k0.rgb, 1.0), m, 0.0, 0.0);
}

Surface shapeDigital(View v)
{
    vec2 lq = v.dp / v.sz;   // unrotated
    float d = max(abs(lq.x), abs(lq.y));
    float m = d <= 0.7 ? 1.0 : 0.0;
    float thick = d >= 0.55 ? 0.4 : 0.0;
    return Surface(atlasAt(v.atlas0, clamp(lq * 0.5 + 0.5, 0.02, 0.98)), m, 0.0, thick);
}

// Digital pieces blink out in about 18% of the 1/15 s time slots.
bool digitalBlinkedOut(int i) { return h21(vec2(float(i), floor(ptime * 15.0))) < 0.18; }

// Lit like an object in the room: key light, the effect's light around the
// piece and light bounced up from the floor; the side face is in shade.
vec4 lightPiece(Surface s, vec3 n, float dif, float backside, float nearFloor, inout Pixel px)
{
    fetchEnv(px);
    vec3 alb = unpm(s.c, vec3(0.5));
    vec3 floorBounce = unpm(px.floorTap, px.env) * 0.25 * nearFloor;
    vec3 col = alb * (0.34 + 0.8 * dif) * backside + px.env * alb * 0.45 + floorBounce * alb;
    col = mix(col, 0.55 * col, s.thick);
    bool shiny = SHAPE == 1 || SHAPE == 3 || SHAPE == 8;
    if (shiny) col += WHITE * pow(max(dot(reflect(-Lk, n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0) * 0.8;
    return vec4(min(col, 1.0) * s.c.a, s.c.a);
}

// The per-piece values of the shapes that have them.
void shapeConstants(int i, inout PieceFrame f)
{
    f.k0 = vec4(0.0);
    f.k1 = vec4(0.0);
    if (SHAPE == 3) {
        // Droplet: direction of travel, stretch along it, body colour.
        f.k0.xy = f.spd > 1e-4 ? f.vP / f.spd : vec2(0.0, -1.0);
        f.k0.z = 1.0 + mStretch * f.spd * 8.0 + f.blurLen;
        f.k1.rgb = unpm(atlasAt(f.atlas0, vec2(0.5)), vec3(0.6));
    } else if (SHAPE == 4) {
        // Cloud: its outer lobes' centres a and b enter as the terms of
        // |l - a|^2 that do not hold l (see shapeCloud), their weights as
        // log2 offsets; last the mass, thinning as the cloud grows.
        float rot = f.age * (0.6 + 0.4 * fract(f.phase));
        vec2 a = vec2(cos(f.phase + rot), sin(f.phase + rot)) * 0.45;
        vec2 b = vec2(cos(1.7 * f.phase - rot), sin(1.7 * f.phase - rot)) * 0.4;
        f.k0 = vec4(a * (6.0 * LOG2E), b * (7.0 * LOG2E));
        f.k1 = vec4(0.0, log2(0.7) - 3.0 * LOG2E * dot(a, a), log2(0.6) - 3.5 * LOG2E * dot(b, b), 0.32 * f.invGrow2);
    } else if (SHAPE == 5) {
        // Light: twinkle and colour.
        // The clock's term is wrapped first: it is the one that grows.
        precise float clockTerm = ptime * (14.0 + 10.0 * fract(f.phase));
        precise float turn = wrapTau(clockTerm) + 5.0 * f.phase;
        float tw = 0.55 + 0.45 * sin(wrapTau(turn));
        f.k0.x = mix(1.0, tw, mTwinkle);
        vec3 c = unpm(atlasAt(f.atlas0, vec2(0.5)), WHITE);
        f.k1.rgb = mix(c, WHITE, 0.35) * 1.6;
    } else if (SHAPE == 6) {
        // Spark: direction of travel, streak length, flicker, cooling colour.
        f.k0.xy = f.spd > 1e-4 ? f.vP / f.spd : vec2(0.0, 1.0);
        f.k0.z = 1.0 + mStretch * f.spd * 14.0 + f.blurLen;
        precise float clockTerm = 30.0 * ptime;
        precise float turn = wrapTau(clockTerm) + 7.0 * f.phase;
        f.k0.w = mix(1.0, 0.7 + 0.3 * sin(wrapTau(turn)), mTwinkle);
        vec3 c = unpm(atlasAt(f.atlas0, vec2(0.5)), vec3(1.0, 0.7, 0.3));
        float cool = smoothstep(0.0, 1.0, f.age / max(mLife, 1e-3));
        f.k1.rgb = mix(mix(c, vec3(1.0, 0.95, 0.8), 0.4) * 1.8, vec3(1.0, 0.35, 0.08), 0.6 * cool);
    } else if (SHAPE == 7) {
        // Grain: its colour.
        f.k0.rgb = unpm(atlasAt(f.atlas0, vec2(0.5)), vec3(0.7)) * (0.8 + 0.4 * h21(vec2(float(i), 3.0)));
    } else if (SHAPE == 8) {
        // Digital: blinked out in this time slot.
        f.k0.x = digitalBlinkedOut(i) ? 1.0 : 0.0;
    }
}

// Contact shadow on the floor, cast by live pieces close to it: its strength
// at the centre (0 for none) and its spread 2 sigma^2.
float shadowAmplitude(float posY, float life)
{
    float hgt = posY - 0.03;
    float alive = life >= 0.001 ? 1.0 : 0.0;
    return hgt < 0.2 ? exp(-max(hgt, 0.0) * 12.0) * alive * 0.5 : 0.0;
}
float shadowSpread(Projected pr) { return max(2.0 * pr.sz0 * pr.sz0, 1e-6); }

// A piece's frame values from its four state texels and its projection.
PieceFrame pieceFrameOf(int i, vec4 st0, vec4 st1, vec4 st2, vec4 st3, Projected pr)
{
    PieceFrame f;
    vec2 pos = st0.xy;
    f.phase = st2.g;
    f.z = st3.r;
    float tilt = st3.b;
    f.cp = pr.cp;
    f.life = st1.r;
    // The render compares squared distances, so the reach acts by its
    // magnitude; a dead piece (life <= 0, or not a number) reaches nowhere.
    f.reach = f.life > 0.0 ? abs(pr.ext) : -1.0;
    f.vP = pr.vP;
    f.spd = pr.spd;

    f.shadowAmp = shadowAmplitude(pos.y, f.life);
    f.shadowS2 = shadowSpread(pr);

    f.age = (1.0 - f.life) * mLife;
    // The last part of its life: it melts into a blur, then is gone.
    f.endB = 1.0 - smoothstep(0.0, 0.5, f.life);
    f.sz = pr.sz0 * (1.0 + mExpand * (1.0 - f.life)) * (1.0 + 0.35 * f.endB);
    float grow = 1.0 + mExpand * (1.0 - f.life);
    f.invGrow2 = SHAPE == 4 ? 1.0 / (grow * grow) : 1.0;

    // Flutter: sideways sway of falling pieces.
    f.fl = vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * f.age + f.phase), 0.0) * pr.persp;

    // Motion blur over one frame of shutter: squeeze the shape along its
    // travel so that it covers the path of the frame.
    f.blurLen = pr.spd * lastDt * 0.5 / max(f.sz, 1e-4);
    vec2 e = vec2(0.0);
    float squeeze = 0.0;
    if (pr.spd > 1e-4 && SHAPE != 3 && SHAPE != 6) {
        e = pr.vP / pr.spd;
        squeeze = 1.0 - 1.0 / (1.0 + f.blurLen);
    }

    // Pixel look: drawn at the centre of the grid cell of its own size that
    // holds its centre, so flutter and blur do not move its outline.
    f.snap = vec2(0.0);
    if (mQuant > 0.5) {
        float q = max(f.sz, 0.004);
        f.snap = (floor(pr.cp / q) + 0.5) * q;
    }

    float a = st1.b + (mFlutW > 0.0 ? 0.7 * sin(mFlutW * f.age + f.phase * 1.3) : 0.0);
    float tl = tilt + (mFlutW > 0.0 ? 0.9 * sin(mFlutW * 0.7 * f.age + f.phase) : 0.0);
    float ct = cos(tl);
    // Foreshortening seen edge-on; leaves glide mostly face-on.
    f.invFore = 1.0 / max(abs(ct), SHAPE == 2 ? 0.38 : 0.2);
    f.ca = cos(a);
    f.sa = sin(a);
    // The squeeze (taking the share `squeeze` of the offset along e out),
    // then the rotation and the size, as one linear map: the rows of
    // R(a) (I - squeeze e e^T) / sz.
    vec2 qx = vec2(1.0, 0.0) - e * (e.x * squeeze);
    vec2 qy = vec2(0.0, 1.0) - e * (e.y * squeeze);
    f.lx = vec2(f.ca * qx.x + f.sa * qy.x, f.ca * qx.y + f.sa * qy.y) / f.sz;
    f.ly = vec2(-f.sa * qx.x + f.ca * qy.x, -f.sa * qx.y + f.ca * qy.y) / f.sz;
    float st = sin(tl);
    f.n = normalize(vec3(f.ca * st, f.sa * st, ct));
    f.dif = abs(dot(f.n, Lk));
    f.backside = ct < 0.0 ? 0.62 : 1.0;
    f.nearFloor = exp(-max(pos.y - 0.03, 0.0) * 10.0);

    // Far pieces are hazier and dimmer; young ones fade in, blurred ones thin out.
    float dof = clamp(abs(f.z) * 0.35, 0.0, 0.6);
    // The end-of-life fade (1 - 0.85 endB) goes in too.
    f.mScale = (1.0 - 0.35 * dof) * (smoothstep(0.0, 0.3, f.life) / (1.0 + 0.3 * f.blurLen)) * (1.0 - 0.85 * f.endB);
    float variety = 0.72 + 0.56 * fract(f.phase * 3.17);   // natural variety
    f.colourScale = variety * (f.z > 0.0 ? 1.0 - clamp(0.18 * f.z, 0.0, 0.45) : 1.0);
    f.atlas0 = atlasOrigin(i);
    shapeConstants(i, f);
    return f;
}

PieceFrame pieceFrame(int i)
{
    ivec2 t = ivec2(i, 0);
    vec4 st0 = texelFetch(s0Tex, t, 0);
    vec4 st2 = texelFetch(s2Tex, t, 0);
    vec4 st3 = texelFetch(s3Tex, t, 0);
    Projected pr = projectPiece(st0.xy, st0.zw, st2.r, st3.r);
    return pieceFrameOf(i, st0, stage1At(i), st2, st3, pr);
}

vec4 pieceRow(PieceFrame f, int row)
{
    switch (row) {
    case 0: return vec4(f.cp, f.reach, f.endB);
    case 1: return vec4(f.lx, f.ly);
    case 2: return vec4(f.mScale, f.colourScale, f.invFore, f.z);
    case 3: return vec4(f.ca, f.sa, f.sz, f.phase);   // only some shapes use these
    case 4: return f.k0;
    case 5: return f.k1;
    case 6: return vec4(f.fl, f.shadowAmp, f.shadowS2);
    case 7: return vec4(f.n, f.dif);
    case 8: return vec4(f.backside, f.nearFloor, f.snap);
    default: return vec4(f.atlas0, 0.0, 0.0);
    }
}

#ifdef FX_DEBRIS_BINNED
// Piece i's bit of a 96-bit mask, chosen by selects rather than by writing
// to a vector word at a computed index.
uvec3 pieceBit(int i)
{
    uint bit = 1u << uint(i % 32);
    int word = i / 32;
    return uvec3(word == 0 ? bit : 0u, word == 1 ? bit : 0u, word == 2 ? bit : 0u);
}

// The lowest piece index set in a 96-bit mask, cleared from it.
int takeLowestBit(inout uvec3 words)
{
    int i;
    if (words.x != 0u) {
        i = findLSB(words.x);
        words.x &= words.x - 1u;   // clear the lowest set bit
    } else if (words.y != 0u) {
        i = 32 + findLSB(words.y);
        words.y &= words.y - 1u;
    } else {
        i = 64 + findLSB(words.z);
        words.z &= words.z - 1u;
    }
    return i;
}

PieceFrame loadPieceFrame(int i)
{
    // Rows a program never uses are never fetched: the compiler drops them.
    PieceFrame f;
    vec4 r0 = texelFetch(pieceTex, ivec2(i, 0), 0);
    vec4 r1 = texelFetch(pieceTex, ivec2(i, 1), 0);
    vec4 r2 = texelFetch(pieceTex, ivec2(i, 2), 0);
    vec4 r3 = texelFetch(pieceTex, ivec2(i, 3), 0);
    vec4 r6 = texelFetch(pieceTex, ivec2(i, 6), 0);
    vec4 r7 = texelFetch(pieceTex, ivec2(i, 7), 0);
    vec4 r8 = texelFetch(pieceTex, ivec2(i, 8), 0);
    vec4 r9 = texelFetch(pieceTex, ivec2(i, 9), 0);
    f.cp = r0.xy; f.reach = r0.z; f.endB = r0.w;
    f.lx = r1.xy; f.ly = r1.zw;
    f.mScale = r2.x; f.colourScale = r2.y; f.invFore = r2.z; f.z = r2.w;
    f.ca = r3.x; f.sa = r3.y; f.sz = r3.z; f.phase = r3.w;
    f.k0 = texelFetch(pieceTex, ivec2(i, 4), 0);
    f.k1 = texelFetch(pieceTex, ivec2(i, 5), 0);
    f.fl = r6.xy; f.shadowAmp = r6.z; f.shadowS2 = r6.w;
    f.n = r7.xyz; f.dif = r7.w;
    f.backside = r8.x; f.nearFloor = r8.y; f.snap = r8.zw;
    f.atlas0 = r9.xy;
    f.life = 0.0; f.age = 0.0; f.blurLen = 0.0; f.vP = vec2(0.0); f.spd = 0.0; f.invGrow2 = 1.0;
    return f;
}
#endif

// Contact shadow on the floor, whether or not the piece reaches this pixel
// (the caller keeps to the floor band, uv.y < 0.08).
void addShadow(vec2 cp, float amplitude, float spread, Pixel px, inout Layers acc)
{
    vec2 sp = vec2(px.P.x - cp.x, (px.P.y - 0.03) * 5.0);
    float shadow = exp(-dot(sp, sp) / spread) * amplitude;
    // max(), written so that a non-finite value is dropped.
    if (shadow > acc.floorShadow) acc.floorShadow = shadow;
}

// A piece within reach of the pixel, dp0 from its projected centre.
void drawPiece(int i, PieceFrame f, vec2 dp0, inout Pixel px, inout Layers acc)
{
    View v;
    v.i = i;
    v.phase = f.phase;
    v.sz = f.sz;
    v.k0 = f.k0;
    v.k1 = f.k1;
#if !defined(FX_DEBRIS_BINNED) || defined(FX_DEBRIS_FLUTTER)
    v.dp = dp0 - f.fl;
#else
    v.dp = dp0;   // built for a material without flutter: the offset is 0
#endif
    // Squeezed along the travel, rotated and in piece sizes by the piece's
    // one linear map (droplets and sparks have no squeeze: they stretch).
    v.l = vec2(dot(f.lx, v.dp), dot(f.ly, v.dp));
#if !defined(FX_DEBRIS_SHAPE) || FX_DEBRIS_SHAPE == 8
    // A digital piece takes its offset squeezed but unrotated: l turned back.
    if (SHAPE == 8) v.dp = v.sz * vec2(f.ca * v.l.x - f.sa * v.l.y, f.sa * v.l.x + f.ca * v.l.y);
#endif
#if !defined(FX_DEBRIS_BINNED) || defined(FX_DEBRIS_SNAP)
    // Pixel look: the offset from the snapped centre, unsqueezed.
    if (mQuant > 0.5) {
        v.dp = px.P - f.snap;
        v.l = vec2(f.ca * v.dp.x + f.sa * v.dp.y, -f.sa * v.dp.x + f.ca * v.dp.y) / v.sz;
    }
#endif
    v.fore = 1.0 / f.invFore;
    v.lf = vec2(v.l.x * f.invFore, v.l.y);
    v.atlas0 = f.atlas0;
    v.tuv = clamp(v.lf * 0.5 + 0.5, 0.02, 0.98);

    Surface s;
    switch (SHAPE) {
    case 0: s = shapeFragment(v); break;
    case 1: s = shapePolygon(v); break;
    case 2: s = shapeLeaf(v); break;
    case 3: fetchEnv(px); s = shapeDroplet(v, px.env); break;
    case 4: s = shapeCloud(v); break;
    case 5: s = shapeLight(v); break;
    case 6: s = shapeSpark(v); break;
    case 7: s = shapeGrain(v); break;
    default:
        if (v.k0.x > 0.5) return;   // blinked out
        s = shapeDigital(v);
        break;
    }

#ifdef FX_DEBRIS_GLOWING_CLOUD
    bool mayBeLit = false;
#else
    bool mayBeLit = SHAPE != 3;
#endif
    if (mayBeLit && s.emissive < 0.5) s.c = lightPiece(s, f.n, f.dif, f.backside, f.nearFloor, px);

    float m = s.m;
    if (SHAPE == 5) m += 0.18 / (1.0 + 10.0 * dot(v.l, v.l));   // inverse-square halo

    // The end-of-life blob, 0.85 e^(-1.6 |lf|^2); mScale holds the fade too.
    float blob = exp2(log2(0.85) - 1.6 * LOG2E * dot(v.lf, v.lf));
    m = mix(m, min(m, blob) + 0.35 * blob, f.endB) * f.mScale;
    // A light's halo and star arms reach past the piece's reach, where the
    // render stops visiting it: fade its glow out over the outer part of the
    // reach rather than end it at a hard rim.
    if (SHAPE == 5) m *= 1.0 - smoothstep(0.6, 1.0, length(dp0) / max(f.reach, 1e-6));
    if (!(m > 0.001)) return;

    // The emissive share glows; the rest is laid over like paint.
    vec3 rgb = s.c.rgb * f.colourScale;
    vec3 glow = vec3(0.0);
    float paint = m;
#ifdef FX_DEBRIS_GLOWING_CLOUD
    bool glows = true;   // built for clouds at least half emissive
#else
    bool glows = s.emissive > 0.0;
#endif
    if (glows) {
        glow = rgb * (m * s.emissive);
        paint = m * (1.0 - s.emissive);
    }
    vec4 c = vec4(rgb, s.c.a) * paint;
    // Flying at the camera, a piece passes in front of the body. Higher
    // piece indices lie over lower ones.
    if (f.z < -0.05) {
        acc.glowFront += glow;
        acc.front = c + acc.front * (1.0 - c.a);
    } else {
        acc.glowBack += glow;
        acc.back = c + acc.back * (1.0 - c.a);
    }
}

// A piece of the binned render, its frame values read from pieceTex (its
// contact shadow is added by the caller).
void addPiece(int i, PieceFrame f, inout Pixel px, inout Layers acc)
{
    vec2 dp0 = px.P - f.cp;
    // Written to fail on non-finite values too; a dead piece's reach is -1.
    if (!(dot(dp0, dp0) <= f.reach * abs(f.reach))) return;
    drawPiece(i, f, dp0, px, acc);
}

// A piece of the plain render, which visits every piece at every pixel: the
// reach test on the projected position comes first, and only a piece within
// reach has its stage 1 texel read and its frame values worked out (in the
// floor band, a piece low enough to cast a shadow here reads its life for it).
void addPlainPiece(int i, inout Pixel px, inout Layers acc)
{
    ivec2 t = ivec2(i, 0);
    vec4 st0 = texelFetch(s0Tex, t, 0);
    vec4 st2 = texelFetch(s2Tex, t, 0);
    vec4 st3 = texelFetch(s3Tex, t, 0);
    Projected pr = projectPiece(st0.xy, st0.zw, st2.r, st3.r);
    vec2 dp0 = px.P - pr.cp;
    if (px.uv.y < 0.08 && st0.y - 0.03 < 0.2) {
        // Beyond its range the shadow's value is 0 whatever the piece's life.
        float spread = shadowSpread(pr);
        vec2 sp = vec2(px.P.x - pr.cp.x, (px.P.y - 0.03) * 5.0);
        if (dot(sp, sp) <= spread * SHADOW_LOG_RANGE)
            addShadow(pr.cp, shadowAmplitude(st0.y, stage1At(i).r), spread, px, acc);
    }
    // Written to fail on non-finite values too.
    if (!(dot(dp0, dp0) <= pr.ext * pr.ext)) return;
    vec4 st1 = stage1At(i);
    // Dead (life <= 0, or not a number): not drawn.
    if (!(st1.r > 0.0)) return;
    drawPiece(i, pieceFrameOf(i, st0, st1, st2, st3, pr), dp0, px, acc);
}

vec4 glowLayer(vec3 g) { return vec4(g, clamp(max(max(g.r, g.g), g.b), 0.0, 1.0)); }

// The effect image lies over the back layer, which shows only where the effect
// is not opaque; the front layer lies over everything.
vec4 composite(vec4 f, Layers acc)
{
    vec4 behind = acc.back + glowLayer(acc.glowBack) * (1.0 - acc.back.a);
    behind = behind + vec4(0.0, 0.0, 0.0, acc.floorShadow) * (1.0 - behind.a);
    vec4 res = f + behind * (1.0 - f.a);
    vec4 infront = acc.front + glowLayer(acc.glowFront) * (1.0 - acc.front.a);
    vec4 o = infront + res * (1.0 - infront.a);
    float a = clamp(o.a, 0.0, 1.0);
    return vec4(clamp(o.rgb, 0.0, a), a);
}

#ifdef FX_DEBRIS_PIECE_FRAMES
// The piece frame pass: texel (i, row) holds row `row` of piece i's frame
// values, for the binned render to read.
void main()
{
    ivec2 t = ivec2(gl_FragCoord.xy);
    fragColor = pieceRow(pieceFrame(clamp(t.x, 0, PIECES - 1)), t.y);
}
#else
void main()
{
    Pixel px;
    px.uv = uv;
    px.P = vec2(uv.x * aspect, uv.y);
    px.envReady = false;
    px.env = vec3(0.0);
    px.floorTap = vec4(0.0);
    Layers acc = Layers(vec4(0.0), vec4(0.0), vec3(0.0), vec3(0.0), 0.0);
    vec4 f = texture(fxTex, clamp(uv, 0.0, 1.0));

#ifdef FX_DEBRIS_BINNED
    // Only the pieces binned for this pixel's tile, still in index order. One
    // loop whose body is the piece: a software rasteriser runs a loop body
    // once more with every pixel masked off, so each extra loop would cost a
    // piece.
    uvec3 words = texelFetch(binTex, binTile, 0).rgb;
#ifdef FX_ENV_UP_FRONT
    readEnv(px);
#endif
#ifndef FX_DEBRIS_ABOVE_FLOOR
    // A tile of the floor band is binned for every piece whose contact shadow
    // is above 0 in it, and shadows reach far wider than pieces. So a cheap
    // loop adds each shadow and keeps only the pieces whose reach touches the
    // tile for the full visit below, which a piece masked off in every pixel
    // would cost as well on a software rasteriser.
    {
        uvec3 shadows = words;
        words = uvec3(0u);
        vec2 grid = vec2(max(binGrid, ivec2(1)));
        // The tile in P space, a little wider than its pixel centres.
        vec2 lo = vec2(binTile) / grid * vec2(aspect, 1.0) - 1e-3;
        vec2 hi = vec2(binTile + 1) / grid * vec2(aspect, 1.0) + 1e-3;
        while (any(notEqual(shadows, uvec3(0u)))) {
            int i = takeLowestBit(shadows);
            vec4 r0 = texelFetch(pieceTex, ivec2(i, 0), 0);
            vec4 r6 = texelFetch(pieceTex, ivec2(i, 6), 0);
            if (px.uv.y < 0.08) addShadow(r0.xy, r6.z, r6.w, px, acc);
            vec2 d = clamp(r0.xy, lo, hi) - r0.xy;
            if (dot(d, d) <= r0.z * abs(r0.z)) words |= pieceBit(i);
        }
    }
#endif
    while (any(notEqual(words, uvec3(0u)))) {
        int i = takeLowestBit(words);
        addPiece(i, loadPieceFrame(i), px, acc);
    }
#else
    for (int i = 0; i < PIECES; ++i) addPlainPiece(i, px, acc);
#endif

#ifdef FX_DEBRIS_COUNT_READS
    fragColor = vec4(float(stage1Reads), float(atlasReads), 0.0, 1.0);
#else
    fragColor = composite(f, acc);
#endif
}
#endif
