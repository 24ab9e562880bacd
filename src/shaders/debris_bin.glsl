#version 410 core
// Debris binning, fragment stage: one fragment per screen tile under a piece's
// quad (see debris_bin_vertex.glsl). It sets the piece's bit of the tile's
// 96-bit mask (r, g, b) when the piece's reach disc or shadow rectangle
// touches the tile; the bits of all pieces meet through the OR logic op on a
// target cleared to zero.
flat in int pieceIndex;
flat in int isShadow;
flat in vec4 area;
layout(location = 0) out uvec4 binMask;
uniform float aspect;
uniform ivec2 binGrid;

bool discTouchesRect(vec2 centre, float radius, vec2 lo, vec2 hi)
{
    vec2 d = clamp(centre, lo, hi) - centre;
    return dot(d, d) <= radius * radius;
}

bool rectsOverlap(vec2 aLo, vec2 aHi, vec2 bLo, vec2 bHi)
{
    return all(lessThanEqual(aLo, bHi)) && all(lessThanEqual(bLo, aHi));
}

void main()
{
    ivec2 t = ivec2(gl_FragCoord.xy);
    vec2 grid = vec2(max(binGrid, ivec2(1)));
    // The tile's rectangle in P space (uv with x scaled by aspect).
    vec2 lo = vec2(t) / grid * vec2(aspect, 1.0);
    vec2 hi = vec2(t + 1) / grid * vec2(aspect, 1.0);
    bool touches = isShadow == 0 ? discTouchesRect(area.xy, area.z, lo, hi) : rectsOverlap(area.xy, area.zw, lo, hi);
    if (!touches) discard;
    // The piece's bit of the mask, by selects rather than a write to a
    // vector word at a computed index.
    uint bit = 1u << uint(pieceIndex % 32);
    int word = pieceIndex / 32;
    binMask = uvec4(word == 0 ? bit : 0u, word == 1 ? bit : 0u, word == 2 ? bit : 0u, 0u);
}
