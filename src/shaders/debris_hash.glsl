// Debris hash to 0..1, shared by the simulation and the render pass. Precise
// and spelled out so every stage draw (and a CPU reference) rounds the same:
// the result amplifies any last-bit difference.
float h21(vec2 p)
{
    // The first products are taken in double precision, where they are exact:
    // the arguments grow large (seeds up to about 14,000, the digital blink's
    // time slot up to 61,440), and in single precision the fraction of such a
    // product keeps only a few bits, so the hash would take only a handful of
    // values late in the seed cycle.
    precise vec2 q = vec2(fract(dvec2(p) * dvec2(vec2(123.34, 456.21))));
    precise float d = q.x * (q.x + 45.32) + q.y * (q.y + 45.32);
    q += d;
    precise float h = fract(q.x * q.y);
    return h;
}
