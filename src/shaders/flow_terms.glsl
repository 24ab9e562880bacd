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

float sig(vec2 p)
{
    vec4 f = texture(fieldTex, clamp(p, 0.0, 1.0));
    return 0.75 * f.g + 0.25 * f.a;
}

void main()
{
    vec2 e = fieldTexel;
    // Field uv of this texel's centre; the margin lies outside 0..1.
    vec2 c = (gl_FragCoord.xy - vec2(margin)) * e;
    vec2 inv2e = 0.5 / max(e, vec2(1e-6));
    float h = max(dt, 1e-4);
    float gx = (sig(c + vec2(e.x, 0.0)) - sig(c - vec2(e.x, 0.0))) * inv2e.x;
    float gy = (sig(c + vec2(0.0, e.y)) - sig(c - vec2(0.0, e.y))) * inv2e.y;
    vec4 v = texture(physVTex, clamp(c, 0.0, 1.0));
    float t = (sig(c) - (0.75 * v.b + 0.25 * v.a)) / h;
    fragColor = vec4(gx, gy, t, 0.0);
}
