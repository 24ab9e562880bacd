#version 410 core
// Blit: copies a reduced-scale render to the host framebuffer; linear
// filtering does the upscale.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;

void main()
{
    fragColor = texture(src, uv);
}
