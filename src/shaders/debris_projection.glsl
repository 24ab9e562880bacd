// Perspective projection and reach of a debris piece, shared by the binning
// and render passes so both compute bit-identical centres and reaches, and
// the range of its contact shadow.
uniform float aspect;
uniform float lastDt;
uniform float mStretch;
uniform float mExpand;
uniform float mFlutA;

const float DCAM = 2.0;   // camera distance, frame heights
// How far a contact shadow's exponent can fall before the render pass's float
// value of it is 0: below e^-104 times its peak strength 0.5 the product is
// under half the smallest float (2^-150, about e^-103.97) and rounds to 0. A
// float framebuffer sees every fainter value, so none may be left out; the
// margin covers the rounding of exp().
const float SHADOW_LOG_RANGE = 104.5;

struct Projected {
    float persp;
    vec2 cp;     // projected centre, P space
    vec2 vP;     // projected velocity
    float spd;
    float sz0;   // projected size
    float ext;   // reach
};

Projected projectPiece(vec2 pos, vec2 vel, float size, float z)
{
    vec2 C = vec2(aspect / 2.0, 0.5);
    precise float persp = DCAM / max(DCAM + z, 0.35);
    precise vec2 cp = C + (vec2(pos.x * aspect, pos.y) - C) * persp;
    precise vec2 vP = vec2(vel.x * aspect, vel.y) * persp;
    precise float spd = length(vP);
    precise float sz0 = size * persp;
    precise float ext = sz0 * (1.0 + mStretch * spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2
                      + spd * lastDt * 1.5;
    return Projected(persp, cp, vP, spd, sz0, ext);
}
