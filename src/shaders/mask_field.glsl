#version 410 core
// Mask field pass: the performer mask box-filtered down to field size, with
// the image luma in alpha.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;
uniform float lumaKey;

void main()
{
    // Four bilinear taps a quarter texel out make a 2 x 2 supersampled box.
    vec2 o = fieldTexel * 0.25;
    int mode = int(maskMode + 0.5);
    float m = 0.0;
    float l = 0.0;
    for (int k = 0; k < 4; k++) {
        vec2 p = uv + vec2((k & 1) == 0 ? -o.x : o.x, k < 2 ? -o.y : o.y);
        vec4 c = texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV);
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
        float Y = dot(s, vec3(0.299, 0.587, 0.114));
        float v;
        if (mode >= 2) {
            v = 1.0;
        } else if (mode == 1) {
            // Same edge as the library's full-resolution mask, so both agree.
            v = smoothstep(lumaKey - 0.04, lumaKey + 0.04, Y) * step(1e-4, c.a);
        } else {
            v = c.a;
        }
        m += v;
        l += Y * c.a;
    }
    fragColor = vec4(m * 0.25, 0.0, 0.0, l * 0.25);
}
