#version 410 core
// Motion-reveal pass: per-pixel change between two stabilised input frames,
// kept as a soft fading trail for the main wrapper's reveal.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform sampler2D histTex;
uniform vec2 texel;
uniform float thr;
uniform float decay;
uniform float warm;

float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

float changed(vec2 x)
{
    x = clamp(x, 0.0, 1.0);
    vec4 c = texture(curTex, x);
    vec4 q = texture(prevTex, x);
    // Alpha counts too, so a key appearing over black still registers.
    float d = max(abs(luma(c.rgb) - luma(q.rgb)), 0.8 * abs(c.a - q.a));
    return d >= thr ? 1.0 : 0.0;
}

float histAt(vec2 p) { return texture(histTex, clamp(p, 0.0, 1.0)).r; }

void main()
{
    float n = 0.0;
    for (int j = -1; j <= 1; j++) {
        for (int i = -1; i <= 1; i++) {
            n += changed(uv + vec2(float(i), float(j)) * texel);
        }
    }
    // Isolated changed pixels are noise; five of nine count fully.
    float raw = smoothstep(2.5, 5.0, n) * warm;
    float hb = 0.5 * histAt(uv)
             + 0.125 * (histAt(uv + vec2(2.0 * texel.x, 0.0)) + histAt(uv - vec2(2.0 * texel.x, 0.0))
                      + histAt(uv + vec2(0.0, 2.0 * texel.y)) + histAt(uv - vec2(0.0, 2.0 * texel.y)));
    // A cold run ignores its history too, so a trail kept while the reveal
    // was off does not come back when it is switched on again.
    float h = max(raw, hb * decay * warm);
    fragColor = vec4(h, raw, 0.0, 1.0);
}
