// Debris hash to 0..1, shared by the simulation and the render pass. Precise
// and spelled out so every stage draw (and a CPU reference) rounds the same:
// the result amplifies any last-bit difference.
float h21(vec2 p)
{
    precise vec2 q = fract(p * vec2(123.34, 456.21));
    precise float d = q.x * (q.x + 45.32) + q.y * (q.y + 45.32);
    q += d;
    precise float h = fract(q.x * q.y);
    return h;
}
