#version 410 core
// Binned debris render, first draw: the effect image as the composite leaves
// it where no piece reaches (colour clamped to alpha); the tiles that pieces
// can touch are drawn over it by the full render.
// FX_BACKDROP_TEXELS: the effect image has the host viewport's size, so each
// pixel reads its own texel, unfiltered.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fxTex;
uniform ivec2 viewportOrigin;

void main()
{
#ifdef FX_BACKDROP_TEXELS
    vec4 f = texelFetch(fxTex, ivec2(gl_FragCoord.xy) - viewportOrigin, 0);
#else
    vec4 f = texture(fxTex, clamp(uv, 0.0, 1.0));
#endif
    float a = clamp(f.a, 0.0, 1.0);
    fragColor = vec4(clamp(f.rgb, 0.0, a), a);
}
