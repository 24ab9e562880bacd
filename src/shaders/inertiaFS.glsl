#version 410 core
// Inertia low-pass: the spring displacement averaged over a small disc, made
// once per frame at field size for big outputs.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D physTex;
uniform float aspYX;

#include "inertia_disc.glsl"

void main()
{
    fragColor = vec4(fxInertiaDisc(physTex, uv, aspYX), 0.0, 1.0);
}
