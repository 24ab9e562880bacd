// The debris hash h21 twice on the CPU: the double-precision reference it
// must equal, and a line-by-line port of the shader's integer algorithm
// (src/shaders/debris_hash.glsl), so a test can tell a fault in the reasoning
// (port against reference) from a fault in the shader text (GPU against both).
// Built for x86-64 without FMA instructions: float a * b + c rounds twice, as
// the shader's precise expressions do.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace qortest {

// The float multipliers of the hash's first products.
constexpr float kH21MultiplierX = 123.34f;
constexpr float kH21MultiplierY = 456.21f;

// The shader's spelling of them: 24-bit mantissa and exponent.
constexpr uint32_t kH21MantissaX = 16166420u;
constexpr int kH21ExponentX = -17;
constexpr uint32_t kH21MantissaY = 14949089u;
constexpr int kH21ExponentY = -15;

// fract(x * c) with the product exact in double precision, rounded to float.
inline float H21FractReference(float x, float c) {
  const double product = static_cast<double>(x) * static_cast<double>(c);
  return static_cast<float>(product - std::floor(product));
}

// The float tail shared by both versions (the shader's is precise).
inline float H21Tail(float qx, float qy) {
  const float d = qx * (qx + 45.32f) + qy * (qy + 45.32f);
  qx += d;
  qy += d;
  const float r = qx * qy;
  return r - std::floor(r);
}

inline float H21Reference(float x, float y) {
  return H21Tail(H21FractReference(x, kH21MultiplierX), H21FractReference(y, kH21MultiplierY));
}

// The shader's h21Fract, statement by statement, with GLSL's built-ins
// spelled in C++.
inline float H21FractPort(float x, uint32_t mc, int ec) {
  uint32_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  const uint32_t be = (bits >> 23) & 0xFFu;
  if (be == 255u) return 0.0f;
  uint32_t mx = bits & 0x7FFFFFu;
  int e = ec - 149;
  if (be != 0u) {
    mx |= 0x800000u;
    e = ec + static_cast<int>(be) - 150;
  }
  if (e >= 0) return 0.0f;
  const uint64_t product = static_cast<uint64_t>(mx) * mc;  // umulExtended
  uint32_t hi = static_cast<uint32_t>(product >> 32), lo = static_cast<uint32_t>(product);
  const int fb = -e;
  if (fb < 32) {
    lo &= (1u << fb) - 1u;
    hi = 0u;
  } else if (fb < 48) {
    hi &= (1u << (fb - 32)) - 1u;
  }
  if ((hi | lo) == 0u) return 0.0f;
  auto findMSB = [](uint32_t v) { return 31 - __builtin_clz(v); };
  const int msb = hi != 0u ? 32 + findMSB(hi) : findMSB(lo);
  uint32_t m;
  int s;
  if (msb <= 23) {
    m = lo << (23 - msb);
    s = e - (23 - msb);
  } else {
    const int drop = msb - 23;
    m = (lo >> drop) | (hi << (32 - drop));
    const uint32_t rest = lo & ((1u << drop) - 1u);
    const uint32_t halfway = 1u << (drop - 1);
    if (rest > halfway || (rest == halfway && (m & 1u) != 0u)) m += 1u;
    s = e + drop;
  }
  if (s + 150 < 1) return 0.0f;
  const uint32_t out = (static_cast<uint32_t>(s + 149) << 23) + m;
  float f = 0.0f;
  std::memcpy(&f, &out, sizeof f);
  if ((bits & 0x80000000u) != 0u) f = 1.0f - f;
  return f;
}

inline float H21Port(float x, float y) {
  return H21Tail(H21FractPort(x, kH21MantissaX, kH21ExponentX), H21FractPort(y, kH21MantissaY, kH21ExponentY));
}

}  // namespace qortest
