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

// Last frame's field has this pass's size and is read at whole-texel
// offsets, so texels are fetched directly; clamping the index repeats the
// edge as clamp-to-edge does.
vec4 prevAt(ivec2 t) { return texelFetch(prevTex, clamp(t, ivec2(0), textureSize(prevTex, 0) - 1), 0); }

void main()
{
    vec2 o = fieldTexel * 0.25;
    float Lc = 0.25 * (lumaAt(uv + vec2(-o.x, -o.y)) + lumaAt(uv + vec2(o.x, -o.y))
                     + lumaAt(uv + vec2(-o.x, o.y)) + lumaAt(uv + vec2(o.x, o.y)));
    ivec2 here = ivec2(gl_FragCoord.xy);
    vec4 p = prevAt(here);
    // Clamping sens keeps the two smoothstep edges apart.
    float thr = mix(0.14, 0.012, clamp(sens, 0.0, 1.0));
    float raw = smoothstep(thr, 2.5 * thr + 0.02, abs(Lc - p.b)) * warm;
    float nb = 0.25 * (prevAt(here + ivec2(1, 0)).r + prevAt(here - ivec2(1, 0)).r
                     + prevAt(here + ivec2(0, 1)).r + prevAt(here - ivec2(0, 1)).r);
    float hist = max(raw, mix(p.r, nb, 0.5) * decay);
    fragColor = vec4(hist, raw, Lc, 1.0);
}
