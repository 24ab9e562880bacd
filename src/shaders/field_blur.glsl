#version 410 core
// Separable blur of the mask: one program for both directions builds the
// small (g) and large (b) blurs of r; r and a pass through.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
uniform vec2 dir;
uniform float passIndex;

// The pass draws at the source's size and steps whole texels along `dir`,
// so every tap lands on a texel centre: fetching the texel directly gives
// the filtered read's value without its four-texel cost. Clamping the index
// repeats the edge texel, as clamp-to-edge does.
ivec2 srcSize;
vec4 tap(ivec2 p) { return texelFetch(src, clamp(p, ivec2(0), srcSize - 1), 0); }

void main()
{
    srcSize = textureSize(src, 0);
    ivec2 here = ivec2(floor(clamp(uv, 0.0, 1.0) * vec2(srcSize)));
    ivec2 stepTexels = ivec2(round(dir * vec2(srcSize)));
    vec4 c = tap(here);
    // The first pass blurs the mask itself, the second its horizontal blurs.
    bool horizontal = passIndex < 0.5;

    float small = 0.0;
    float smallW = 0.0;
    for (int i = -4; i <= 4; i++) {
        float w = exp(-float(i * i) / 8.0);
        vec4 t = tap(here + stepTexels * i);
        small += w * (horizontal ? t.r : t.g);
        smallW += w;
    }

    // Stride 3 widens the large kernel without more taps.
    float large = 0.0;
    float largeW = 0.0;
    for (int i = -7; i <= 7; i++) {
        float w = exp(-float(i * i) / 32.0);
        vec4 t = tap(here + stepTexels * (i * 3));
        large += w * (horizontal ? t.r : t.b);
        largeW += w;
    }

    fragColor = vec4(c.r, small / smallW, large / largeW, c.a);
}
