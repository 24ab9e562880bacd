#version 410 core
// Vertex stage of the binned debris render: instance n is screen tile n (row
// by row), two triangles over it, collapsed to nothing when no piece can
// touch the tile, so the costly per-pixel piece loop runs only where pieces
// are. The rest of the frame is the plain composite drawn before.
uniform usampler2D binTex;
uniform ivec2 binGrid;
uniform int firstRow;   // instance 0 is the first tile of this row
out vec2 uv;
flat out ivec2 binTile;

const vec2 CORNERS[6] = vec2[6](vec2(0.0, 0.0), vec2(1.0, 0.0), vec2(1.0, 1.0),
                                vec2(0.0, 0.0), vec2(1.0, 1.0), vec2(0.0, 1.0));

void main()
{
    ivec2 grid = max(binGrid, ivec2(1));
    ivec2 t = ivec2(gl_InstanceID % grid.x, firstRow + gl_InstanceID / grid.x);
    uvec3 words = texelFetch(binTex, t, 0).rgb;
    // Shared corners are computed by the same expression in neighbouring
    // tiles, so the quads meet without gaps or overlaps.
    vec2 corner = vec2(t + ivec2(CORNERS[gl_VertexID])) / vec2(grid);
    uv = corner;
    binTile = t;
    bool empty = all(equal(words, uvec3(0u)));
    gl_Position = empty ? vec4(0.0, 0.0, 0.0, 1.0) : vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
