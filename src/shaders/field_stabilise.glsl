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
    // Both fields have the target's size: fetch the texel under the pixel.
    ivec2 texel = ivec2(gl_FragCoord.xy);
    vec4 cur = texelFetch(curTex, texel, 0);
    vec4 prev = texelFetch(prevTex, texel, 0);
    vec4 a = clamp(amin + smoothstep(0.06, 0.35, abs(cur - prev)), 0.0, 1.0);
    // Cold runs ignore the history, which is undefined right after creation.
    fragColor = warm > 0.5 ? mix(prev, cur, a) : cur;
}
