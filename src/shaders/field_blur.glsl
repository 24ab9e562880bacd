#version 410 core
// Separable blur of the mask: one program for both directions builds the
// small (g) and large (b) blurs of r; r and a pass through.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
uniform vec2 dir;
uniform float passIndex;

vec4 tap(vec2 p) { return texture(src, clamp(p, 0.0, 1.0)); }

void main()
{
    vec4 c = tap(uv);
    // The first pass blurs the mask itself, the second its horizontal blurs.
    bool horizontal = passIndex < 0.5;

    float small = 0.0;
    float smallW = 0.0;
    for (int i = -4; i <= 4; i++) {
        float w = exp(-float(i * i) / 8.0);
        vec4 t = tap(uv + dir * float(i));
        small += w * (horizontal ? t.r : t.g);
        smallW += w;
    }

    // Stride 3 widens the large kernel without more taps.
    float large = 0.0;
    float largeW = 0.0;
    for (int i = -7; i <= 7; i++) {
        float w = exp(-float(i * i) / 32.0);
        vec4 t = tap(uv + dir * float(i) * 3.0);
        large += w * (horizontal ? t.r : t.b);
        largeW += w;
    }

    fragColor = vec4(c.r, small / smallW, large / largeW, c.a);
}
