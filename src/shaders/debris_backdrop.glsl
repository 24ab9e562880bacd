#version 410 core
// Binned debris render, first draw: the effect image as the composite leaves
// it where no piece reaches (colour clamped to alpha); the tiles that pieces
// can touch are drawn over it by the full render.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fxTex;

void main()
{
    vec4 f = texture(fxTex, clamp(uv, 0.0, 1.0));
    float a = clamp(f.a, 0.0, 1.0);
    fragColor = vec4(clamp(f.rgb, 0.0, a), a);
}
