#version 410 core
// Debris piece atlas: a piece born this frame copies the effect image under
// its spawn point into its own 32x32 tile; every other tile is carried forward.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D fxTex;
uniform sampler2D prevAtlas;
uniform sampler2D s0Tex;
uniform sampler2D s2Tex;
uniform float aspect;

const vec2 ATLAS_GRID = vec2(12.0, 8.0);
const int ATLAS_COLS = 12;

void main()
{
    vec2 cell = uv * ATLAS_GRID;
    ivec2 t = clamp(ivec2(floor(cell)), ivec2(0), ivec2(ATLAS_GRID) - 1);
    int i = t.y * ATLAS_COLS + t.x;
    vec4 st2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    if (st2.b < 0.5) {
        // Same size as the target: an exact texel copy, so repeated copying
        // never blurs a tile.
        fragColor = texelFetch(prevAtlas, ivec2(gl_FragCoord.xy), 0);
        return;
    }
    vec2 loc = fract(cell) * 2.0 - 1.0;
    vec2 c = texelFetch(s0Tex, ivec2(i, 0), 0).rg;
    // Explicit level 0: inside a branch, implicit derivatives are undefined.
    fragColor = textureLod(fxTex, clamp(c + loc * st2.r * vec2(1.0 / aspect, 1.0), 0.0, 1.0), 0.0);
}
