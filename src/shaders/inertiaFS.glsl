#version 410 core
// Inertia low-pass: the spring displacement averaged over a small disc, made
// once per frame at field size for big outputs.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D physTex;
uniform float aspYX;

void main()
{
    // Golden-angle spiral; x is squeezed by aspYX so the disc is round on screen.
    vec2 sum = vec2(0.0);
    float wsum = 0.0;
    for (int k = 0; k < 9; k++) {
        float an = 2.39996 * float(k);
        float r = k == 0 ? 0.0 : 0.04 * sqrt(float(k) / 8.0);
        vec2 o = vec2(cos(an) * r * aspYX, sin(an) * r);
        float w = k == 0 ? 2.0 : 1.0;
        sum += texture(physTex, clamp(uv + o, 0.0, 1.0)).ba * w;
        wsum += w;
    }
    fragColor = vec4(sum / wsum, 0.0, 1.0);
}
