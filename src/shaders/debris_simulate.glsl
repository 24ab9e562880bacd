#version 410 core
// Debris simulation: one fragment per piece of the 96x1 state row moves a live
// piece on by one frame (flight, collisions, ageing) or lets a dead one break off.
in vec2 uv;
#ifdef FX_DEBRIS_ALL_STAGES
layout(location = 0) out vec4 outStage0;
layout(location = 1) out vec4 outStage1;
layout(location = 2) out vec4 outStage2;
layout(location = 3) out vec4 outStage3;
#else
out vec4 fragColor;
#endif

uniform sampler2D fxTex;
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform sampler2D physTex;
uniform sampler2D fieldTex;
uniform sampler2D motionTex;
uniform float useMotion;
uniform float dt;
uniform float amount;
uniform float inertia;
uniform float seed;
uniform float stage;
uniform float aspect;
uniform float mG;
uniform float mTau;
uniform float mInherit;
uniform float mPop;
uniform float mSpin;
uniform float mLife;
uniform float mSizeMin;
uniform float mSizeMax;
uniform float mSpawn;
uniform float mDrip;
uniform float mTurb;
uniform float mSizeBy;
uniform float mRest;
uniform float mFric;
uniform float mCollide;
uniform float mFloor;

const int SPAWN_TRIES = 24;
const float PI = 3.14159;
const float GRAD_STEP = 0.004;   // central-difference half distance, uv units

// The whole state of one piece, as the four state texels hold it.
struct Piece {
    vec2 pos;                            // stage 0
    vec2 vel;
    float life, grav, angle, spin;       // stage 1
    float size, phase, spawned, lifeS;   // stage 2
    float z, vz, tilt, tiltSpeed;        // stage 3
};

// Filtered reads clamped to the edge. Explicit level 0: most reads sit in
// per-piece branches, where implicit derivatives are undefined.
vec4 fxAt(vec2 p) { return textureLod(fxTex, clamp(p, 0.0, 1.0), 0.0); }
vec4 fieldAt(vec2 p) { return textureLod(fieldTex, clamp(p, 0.0, 1.0), 0.0); }
vec4 physAt(vec2 p) { return textureLod(physTex, clamp(p, 0.0, 1.0), 0.0); }
vec4 motionAt(vec2 p) { return textureLod(motionTex, clamp(p, 0.0, 1.0), 0.0); }

// Gradient of the large mask blur, in uv units (not aspect corrected).
vec2 blurGrad(vec2 p)
{
    return vec2(fieldAt(p + vec2(GRAD_STEP, 0.0)).b - fieldAt(p - vec2(GRAD_STEP, 0.0)).b,
                fieldAt(p + vec2(0.0, GRAD_STEP)).b - fieldAt(p - vec2(0.0, GRAD_STEP)).b);
}

Piece loadPiece(int i)
{
    ivec2 t = ivec2(i, 0);
    vec4 a = texelFetch(s0Tex, t, 0);
    vec4 b = texelFetch(s1Tex, t, 0);
    vec4 c = texelFetch(s2Tex, t, 0);
    vec4 d = texelFetch(s3Tex, t, 0);
    Piece p;
    p.pos = a.xy;
    p.vel = a.zw;
    p.life = b.r;
    p.grav = b.g;
    p.angle = b.b;
    p.spin = b.a;
    p.size = c.r;
    p.phase = c.g;
    p.spawned = 0.0;
    // A cleared texel holds 0: such a piece lives the base lifetime.
    p.lifeS = c.a > 0.1 ? c.a : 1.0;
    p.z = d.r;
    p.vz = d.g;
    p.tilt = d.b;
    p.tiltSpeed = d.a;
    return p;
}

// Bounce off the performer's body, in true proportions, relative to the
// moving surface; always push the piece back out.
void collideBody(inout Piece p)
{
    // Tests written to fail on a value that is not a number, as elsewhere.
    vec4 field = fieldAt(p.pos);
    if (!(field.r > 0.5)) return;
    vec2 g = blurGrad(p.pos);
    vec2 gP = vec2(g.x / aspect, g.y);
    float gLen = length(gP);
    if (!(gLen > 1e-6)) return;
    vec2 n = -gP / gLen;
    vec2 vP = vec2(p.vel.x * aspect, p.vel.y);
    vec2 bP = physAt(p.pos).rg * 1.6;
    bP.x *= aspect;
    vec2 vr = vP - bP;
    float vn = dot(vr, n);
    if (vn < 0.0) {
        vec2 vt = vr - vn * n;
        float r = mRest * mCollide;
        float fr = mFric * mCollide;
        vr = -r * vn * n + vt * (1.0 - fr);
        // Grazing hits make the piece tumble.
        p.spin += (vt.x * n.y - vt.y * n.x) * 40.0 * fr;
        p.tiltSpeed += abs(vn) * 6.0 * fr;
        p.vel = vec2((bP + vr).x / aspect, (bP + vr).y);
    }
    // Deeper inside (small blur above 0.5), a stronger push.
    float pen = max((field.g - 0.5) * 0.03, 0.0) + 0.004;
    p.pos += vec2(n.x / aspect, n.y) * pen * mCollide;
}

void collideFloor(inout Piece p)
{
    float fy = 0.03 + p.size * 0.5;
    if (!(p.pos.y < fy)) return;   // a height that is not a number is not below
    p.pos.y = fy;
    if (p.vel.y < 0.0) {
        p.vel.y = -p.vel.y * mRest;
        if (p.vel.y < 0.06) p.vel.y = 0.0;   // settled
        p.vel.x *= 1.0 - mFric * 0.7;
        p.spin *= 0.4;
        p.tiltSpeed *= 0.3;
    }
    // Sliding friction, and the piece lies down flat.
    p.vel.x *= exp(-dt * 6.0 * mFric);
    p.tilt = mix(p.tilt, floor(p.tilt / PI + 0.5) * PI, 0.25);
}

void collideSides(inout Piece p)
{
    if (p.pos.x < 0.0 && p.vel.x < 0.0) {
        p.pos.x = 0.0;
        p.vel.x = -p.vel.x * mRest;
    }
    if (p.pos.x > 1.0 && p.vel.x > 0.0) {
        p.pos.x = 1.0;
        p.vel.x = -p.vel.x * mRest;
    }
}

void updateLive(float fi, inout Piece p)
{
    // Drag and gravity solved exactly, so the path does not depend on the frame
    // rate; bigger pieces are heavier for their area and keep falling faster.
    float sizeMid = (mSizeMin + mSizeMax) / 2.0;
    float tau = mTau * clamp(p.size / max(sizeMid, 1e-4), 0.35, 2.8);
    float k = exp(-dt / tau);
    vec2 gv = vec2(0.0, -p.grav * tau);
    vec2 vPrev = p.vel;
    p.vel = gv + (vPrev - gv) * k;
    // The turbulent kick moves the piece from the next frame on.
    p.vel += vec2(h21(vec2(fi, seed)) - 0.5, h21(vec2(seed, fi + 5.0)) - 0.5)
             * mTurb * vec2(1.0 / aspect, 1.0) * sqrt(dt) * 4.0;
    p.pos += gv * dt + (vPrev - gv) * tau * (1.0 - k);

    // Fresh pieces may leave the silhouette they broke from; only pieces at
    // the body's depth hit it.
    if (mCollide > 0.0 && (1.0 - p.life) * mLife > 0.08 && abs(p.z) < 0.28) collideBody(p);
    if (mFloor > 0.5 && mCollide > 0.0 && p.grav > 0.05) collideFloor(p);
    if (mCollide > 0.0) collideSides(p);

    p.vz *= k;
    p.z = clamp(p.z + p.vz * dt, -1.1, 3.0);

    p.angle += p.spin * dt;
    p.spin *= exp(-dt / 1.5);
    p.tilt += p.tiltSpeed * dt;
    p.tiltSpeed *= exp(-dt / 2.0);

    p.life -= dt / (mLife * p.lifeS);
    // Written as "not inside" so that a non-finite position dies as well.
    bool inside = p.pos.x >= -0.2 && p.pos.x <= 1.2 && p.pos.y >= -0.2 && p.pos.y <= 1.35;
    if (!inside) p.life = 0.0;
}

// New state of a piece breaking off at c.
void birth(float fi, vec2 c, vec2 bv, float spd, vec2 nout, bool drip, inout Piece p)
{
    vec4 hh = vec4(h21(vec2(fi, seed + 7.0)), h21(vec2(fi + 9.0, seed)),
                   h21(vec2(seed, fi * 3.0)), h21(vec2(seed * 0.7, fi + 11.0)));
    float strong = smoothstep(0.15, 1.2, spd);   // gentle to violent move
    vec2 base = bv * mInherit * inertia;

    p.pos = c;
    p.vel = drip ? vec2(0.0, -0.05)
                 : base + nout * (mPop * (0.6 + 0.8 * hh.z) * (0.5 + strong)) * vec2(1.0 / aspect, 1.0) * inertia
                        + vec2(hh.x - 0.5, hh.y - 0.5) * vec2(0.14 / aspect, 0.14) * (0.5 + strong);
    p.z = 0.0;
    // Some fly at the camera, some away.
    p.vz = drip ? 0.0 : (hh.w - 0.5) * 2.0 * (mPop * 1.8 + 0.15) * (0.4 + strong) * inertia;
    p.life = 1.0;
    p.grav = (mG >= 0.0 && mG < 0.5) ? 0.02 + 0.12 * hh.x : mG * (0.8 + 0.4 * hh.x);
    p.angle = 0.0;
    p.spin = (hh.y - 0.5) * 2.0 * mSpin * (0.5 + strong);
    p.tilt = 0.0;
    p.tiltSpeed = (hh.z - 0.5) * 2.0 * (mSpin * 1.2 + 0.4) * (0.4 + strong);

    float sMid = (mSizeMin + mSizeMax) / 2.0;
    float target = mSizeBy >= 0.0 ? mSizeMax : mSizeMin;
    float size = mix(sMid, target, strong * abs(mSizeBy)) * (0.65 + 0.7 * hh.z);
    // Wide log-normal spread: tiny bits and a few big chunks.
    size *= exp((hh.w - 0.5) * 1.9);
    p.size = clamp(size, mSizeMin * 0.4, mSizeMax * 2.0);

    // Light pieces are flung harder, heavy ones lag.
    float massK = clamp(p.size / max(sMid, 1e-4), 0.4, 2.5);
    if (!drip) p.vel = (p.vel - base) / sqrt(massK) + base * (0.7 + 0.6 * fract(hh.y * 5.3));

    // Precise: fract() turns a fused multiply-add's other rounding into a
    // jump from the longest lifetime to the shortest.
    precise float lifeTurn = hh.x * 7.31 + hh.w;
    p.lifeS = 0.6 + 0.8 * fract(lifeTurn);
    p.phase = hh.x * 97.0;
    p.spawned = 1.0;
}

// Probes up to SPAWN_TRIES points for a moving edge of the body (or a slow,
// downward-facing edge that drips) and takes the first that qualifies.
void trySpawn(float fi, inout Piece p)
{
    for (int k = 0; k < SPAWN_TRIES; ++k) {
        float fk = float(k);
        precise vec2 ka = vec2(fi * 1.37 + fk, seed * 1.1);
        precise vec2 kb = vec2(fk * 2.11 + fi, seed * 1.7 + 3.0);
        vec2 c = vec2(h21(ka), h21(kb));

        vec2 bv = physAt(c).rg * 1.6;
        float spd = length(bv * vec2(aspect, 1.0));
        float edge = 1.0 - abs(fieldAt(c).b - 0.5) * 2.0;   // 1 on the blurred silhouette
        float mot = useMotion > 0.5 ? motionAt(c).r : 1.0;
        if (edge < 0.35 || mot < 0.3 || fxAt(c).a < 0.6) continue;

        vec2 g = blurGrad(c);
        float gLen = length(g);
        vec2 nout = gLen > 1e-5 ? -g / gLen : vec2(0.0);
        bool drip = mDrip > 0.0 && nout.y < -0.55 && spd < 0.15;
        if (spd < 0.15 && !drip) continue;
        if (drip && h21(vec2(fi + 3.0, seed * 2.3)) > 0.25) continue;

        birth(fi, c, bv, spd, nout, drip, p);
        return;
    }
}

// All randomness comes from the piece index and the frame seed, so every
// stage draw of a frame computes the same new state.
Piece simulate(int i)
{
    float fi = float(i);
    Piece p = loadPiece(i);
    if (p.life > 0.0) {
        updateLive(fi, p);
    } else if (h21(vec2(fi, seed)) < min(amount * 0.6 * mSpawn, 0.95)) {
        trySpawn(fi, p);
    }
    return p;
}

vec4 stageTexel(Piece p, int s)
{
    if (s == 0) return vec4(p.pos, p.vel);
    if (s == 1) return vec4(max(p.life, 0.0), p.grav, p.angle, p.spin);
    if (s == 2) return vec4(p.size, p.phase, p.spawned, p.lifeS);
    return vec4(p.z, p.vz, p.tilt, p.tiltSpeed);
}

void main()
{
    Piece p = simulate(int(gl_FragCoord.x));
#ifdef FX_DEBRIS_ALL_STAGES
    outStage0 = stageTexel(p, 0);
    outStage1 = stageTexel(p, 1);
    outStage2 = stageTexel(p, 2);
    outStage3 = stageTexel(p, 3);
#else
    int s = stage < 0.5 ? 0 : (stage < 1.5 ? 1 : (stage < 2.5 ? 2 : 3));
    fragColor = stageTexel(p, s);
#endif
}
