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
    // The pass draws at the pair's size, so its own history sits exactly
    // under each pixel; so does the input when it has the same size, and a
    // direct fetch then gives the filtered read's value for less. A smaller
    // pair (scaled-down rendering) filters the input. The choice is made
    // when the program is built: a run-time branch would pay for both reads.
    ivec2 texel = ivec2(gl_FragCoord.xy);
    vec4 prev = texelFetch(prevTex, texel, 0);
#ifdef INPUT_AT_PAIR_SIZE
    vec4 cur = texelFetch(inputTexture, texel, 0);
#else
    vec4 cur = texture(inputTexture, clamp(uv, 0.0, 1.0));
#endif
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(cur.a - prev.a)), 0.0, 1.0);
    float a = warm > 0.5 ? mix(prev.a, cur.a, k) : cur.a;
    // Where the key has almost vanished, keep last frame's colour so fading
    // edges do not turn dark.
    vec3 col = cur.a > 0.02 ? cur.rgb / cur.a
             : (prev.a > 0.001 ? prev.rgb / prev.a : vec3(0.0));
    fragColor = vec4(col * a, a);
}
