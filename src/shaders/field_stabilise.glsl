#version 410 core
// Field stabilisation: per-channel temporal smoothing of the mask field;
// large changes pass at once so real movement is not smeared.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D curTex;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main()
{
    vec2 p = clamp(uv, 0.0, 1.0);
    vec4 cur = texture(curTex, p);
    vec4 prev = texture(prevTex, p);
    vec4 a = clamp(amin + smoothstep(0.06, 0.35, abs(cur - prev)), 0.0, 1.0);
    // Cold runs ignore the history, which is undefined right after creation.
    fragColor = warm > 0.5 ? mix(prev, cur, a) : cur;
}
