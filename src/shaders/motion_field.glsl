#version 410 core
// Motion pass: luma change against the last frame at field size, kept as a
// trail that spreads to neighbours and fades.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay;
uniform float warm;

float lumaAt(vec2 p)
{
    // Luma of the premultiplied colour: transparent areas read as dark.
    vec3 c = texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV).rgb;
    return dot(c, vec3(0.299, 0.587, 0.114));
}

vec4 prevAt(vec2 p) { return texture(prevTex, clamp(p, 0.0, 1.0)); }

void main()
{
    vec2 o = fieldTexel * 0.25;
    float Lc = 0.25 * (lumaAt(uv + vec2(-o.x, -o.y)) + lumaAt(uv + vec2(o.x, -o.y))
                     + lumaAt(uv + vec2(-o.x, o.y)) + lumaAt(uv + vec2(o.x, o.y)));
    vec4 p = prevAt(uv);
    // Clamping sens keeps the two smoothstep edges apart.
    float thr = mix(0.14, 0.012, clamp(sens, 0.0, 1.0));
    float raw = smoothstep(thr, 2.5 * thr + 0.02, abs(Lc - p.b)) * warm;
    float nb = 0.25 * (prevAt(uv + vec2(fieldTexel.x, 0.0)).r + prevAt(uv - vec2(fieldTexel.x, 0.0)).r
                     + prevAt(uv + vec2(0.0, fieldTexel.y)).r + prevAt(uv - vec2(0.0, fieldTexel.y)).r);
    float hist = max(raw, mix(p.r, nb, 0.5) * decay);
    fragColor = vec4(hist, raw, Lc, 1.0);
}
