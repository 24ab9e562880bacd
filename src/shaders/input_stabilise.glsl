#version 410 core
// Input stabilisation: low-passes the key's alpha over time to calm edge
// flicker, while letting large changes through at once.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;

void main()
{
    // The whole hardware texture is processed, so no maxUV here.
    vec2 p = clamp(uv, 0.0, 1.0);
    vec4 cur = texture(inputTexture, p);
    vec4 prev = texture(prevTex, p);
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(cur.a - prev.a)), 0.0, 1.0);
    float a = warm > 0.5 ? mix(prev.a, cur.a, k) : cur.a;
    // Where the key has almost vanished, keep last frame's colour so fading
    // edges do not turn dark.
    vec3 col = cur.a > 0.02 ? cur.rgb / cur.a
             : (prev.a > 0.001 ? prev.rgb / prev.a : vec3(0.0));
    fragColor = vec4(col * a, a);
}
