#version 410 core
// Flow terms for the body physics: the soft-mask signal's spatial gradient
// (central differences one texel apart) and its change since last frame, at
// every field texel plus a 4-texel margin. The gradient and the change are
// linear in the signal, so bilinear reads of this texture at any point give
// exactly the differences of bilinear reads of the signal there; the flow
// window then costs one read per tap instead of six.
out vec4 fragColor;
uniform sampler2D fieldTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;
uniform float dt;
uniform float margin;

// Every read lands on a field texel centre (or beyond the edge, which
// repeats the edge texel), so texels are fetched directly.
ivec2 fieldSize;
ivec2 clampTexel(ivec2 t) { return clamp(t, ivec2(0), fieldSize - 1); }
float sig(ivec2 t)
{
    vec4 f = texelFetch(fieldTex, clampTexel(t), 0);
    return 0.75 * f.g + 0.25 * f.a;
}

void main()
{
    fieldSize = textureSize(fieldTex, 0);
    vec2 e = fieldTexel;
    // Field texel of this texel; the margin lies outside the field.
    ivec2 c = ivec2(gl_FragCoord.xy) - ivec2(int(margin));
    vec2 inv2e = 0.5 / max(e, vec2(1e-6));
    float h = max(dt, 1e-4);
    float gx = (sig(c + ivec2(1, 0)) - sig(c - ivec2(1, 0))) * inv2e.x;
    float gy = (sig(c + ivec2(0, 1)) - sig(c - ivec2(0, 1))) * inv2e.y;
    vec4 v = texelFetch(physVTex, clampTexel(c), 0);
    float t = (sig(c) - (0.75 * v.b + 0.25 * v.a)) / h;
    fragColor = vec4(gx, gy, t, 0.0);
}
