// Phase wrapping for the debris render: sin() and cos() of arguments that
// grow with the debris clock (to about 1.2e5 rad) take them modulo 2 pi
// first, since GPUs reduce large arguments in single precision and lose the
// phase.

// 2 pi in three parts (Cody and Waite): k times each of the first two is
// exact for |k| below 2^15, so x - k 2 pi keeps the phase for |x| up to
// about 2e5.
const float TAU_HI = 6.28125;                  // 201 / 32
const float TAU_MID = 1.9378662109375e-3;      // 254 / 2^17
const float TAU_LO = -2.5590314e-6;            // 2 pi - TAU_HI - TAU_MID

// x modulo 2 pi: in 0..2 pi, or up to about 0.01 beyond either end where x
// is close to a multiple of 2 pi (k comes from a rounded quotient; sin() does
// not mind). Precise, so every driver rounds it alike.
float wrapTau(float x)
{
    precise float k = floor(x * 0.15915494);  // 1 / (2 pi)
    precise float r = ((x - k * TAU_HI) - k * TAU_MID) - k * TAU_LO;
    return r;
}
