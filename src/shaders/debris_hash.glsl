// Debris hash to 0..1, shared by the simulation and the render pass. Precise
// and spelled out so every stage draw (and a CPU reference) rounds the same:
// the result amplifies any last-bit difference.

// The first products need every bit: the arguments grow large (seeds up to
// about 14,000, the digital blink's time slot up to 61,440), and in single
// precision the fraction of such a product keeps only a few bits, so the hash
// would take only a handful of values late in the seed cycle. So the fraction
// of the exact product is worked out in 32-bit integers, giving bit for bit
// what fract() of the product in double precision rounded to float gives,
// on hardware without double precision too.
// The multipliers 123.34 and 456.21 as float: 24-bit mantissa times 2^exp.
const uint H21_MANT_X = 16166420u;   // 123.34 = 16166420 * 2^-17
const int H21_EXP_X = -17;
const uint H21_MANT_Y = 14949089u;   // 456.21 = 14949089 * 2^-15
const int H21_EXP_Y = -15;

// fract(x * mc * 2^ec) from the exact product, rounded to the nearest float
// (ties to even). A negative x gives 1 - (the fraction of -x times c), which is
// fract's x - floor(x) within one rounding; a fraction below the smallest
// normal float (only for |x| below about 1e-40) gives 0, and so do zero and
// values that are not finite.
float h21Fract(float x, uint mc, int ec)
{
    uint bits = floatBitsToUint(x);
    uint be = (bits >> 23) & 0xFFu;
    if (be == 255u) return 0.0;
    uint mx = bits & 0x7FFFFFu;
    int e = ec - 149;                     // subnormal: mantissa times 2^-149
    if (be != 0u) {
        mx |= 0x800000u;
        e = ec + int(be) - 150;
    }
    if (e >= 0) return 0.0;               // a whole number
    // The exact product of the two 24-bit mantissas, 48 bits: hi holds the
    // upper 16. Its value is (hi:lo) * 2^e; keep the -e bits below the point.
    uint hi, lo;
    umulExtended(mx, mc, hi, lo);
    int fb = -e;
    if (fb < 32) {
        lo &= (1u << uint(fb)) - 1u;
        hi = 0u;
    } else if (fb < 48) {
        hi &= (1u << uint(fb - 32)) - 1u;
    }
    if ((hi | lo) == 0u) return 0.0;
    // Normalise to a 24-bit mantissa m in [2^23, 2^24] times 2^s, rounding
    // the dropped bits to nearest, ties to even.
    int msb = hi != 0u ? 32 + findMSB(hi) : findMSB(lo);
    uint m;
    int s;
    if (msb <= 23) {
        m = lo << uint(23 - msb);
        s = e - (23 - msb);
    } else {
        int drop = msb - 23;              // 1..24
        m = (lo >> uint(drop)) | (hi << uint(32 - drop));
        uint rest = lo & ((1u << uint(drop)) - 1u);
        uint halfway = 1u << uint(drop - 1);
        if (rest > halfway || (rest == halfway && (m & 1u) != 0u)) m += 1u;
        s = e + drop;
    }
    if (s + 150 < 1) return 0.0;
    // Biased exponent s + 150 with the leading bit added in; a rounding carry
    // to 2^24 moves on to the next exponent by itself.
    precise float f = uintBitsToFloat((uint(s + 149) << 23) + m);
    if ((bits & 0x80000000u) != 0u) f = 1.0 - f;
    return f;
}

float h21(vec2 p)
{
    precise vec2 q = vec2(h21Fract(p.x, H21_MANT_X, H21_EXP_X), h21Fract(p.y, H21_MANT_Y, H21_EXP_Y));
    precise float d = q.x * (q.x + 45.32) + q.y * (q.y + 45.32);
    q += d;
    precise float h = fract(q.x * q.y);
    return h;
}
