// The inertia disc: the spring displacement (physics texture .ba) averaged
// over nine golden-angle taps, x squeezed by aspYX so the disc is round on
// screen. Included by the main wrapper and the field-size low-pass, which
// must agree.
vec2 fxInertiaDisc(sampler2D phys, vec2 uv, float aspYX)
{
    vec2 sum = vec2(0.0);
    float wsum = 0.0;
    for (int k = 0; k < 9; k++) {
        float an = 2.39996 * float(k);
        float r = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
        vec2 o = vec2(cos(an) * r * aspYX, sin(an) * r);
        float w = k == 0 ? 2.0 : 1.0;
        sum += w * texture(phys, clamp(uv + o, 0.0, 1.0)).ba;
        wsum += w;
    }
    return sum / wsum;
}
