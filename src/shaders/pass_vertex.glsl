#version 410 core
// Vertex stage of the framework's own passes: the full-screen quad with its
// 0..1 texture coordinate, untouched by maxUV.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;
void main()
{
    gl_Position = vPosition;
    uv = vUV;
}
