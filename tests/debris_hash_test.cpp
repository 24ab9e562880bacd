// The debris hash's integer algorithm (ported from the shader) against the
// double-precision products it replaces, over every argument debris passes
// it: all pieces and seeds of the frame cycle, all digital blink slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "debris_hash_port.h"
#include "framework/debris/debris_system.h"
#include "framework/debris/material_table.h"

using qortest::H21FractPort;
using qortest::H21FractReference;
using qortest::H21Port;
using qortest::H21Reference;

namespace {

constexpr int kSeedCycle = 9973;
constexpr int kSpawnTries = 24;       // SPAWN_TRIES of the simulation
constexpr int kLastBlinkSlot = 61440;  // floor(ptime * 15) for ptime below 4096 s

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Counts the arguments whose port differs from the reference, in the first
// products' fractions or in the final value, and remembers the first one.
struct Tally {
  long checked = 0;
  long differing = 0;
  std::string first;

  void Check(float x, float y) {
    ++checked;
    const bool same = SameBits(H21FractPort(x, qortest::kH21MantissaX, qortest::kH21ExponentX),
                               H21FractReference(x, qortest::kH21MultiplierX)) &&
                      SameBits(H21FractPort(y, qortest::kH21MantissaY, qortest::kH21ExponentY),
                               H21FractReference(y, qortest::kH21MultiplierY)) &&
                      SameBits(H21Port(x, y), H21Reference(x, y));
    if (same) return;
    if (differing++ == 0) first = "h21(" + std::to_string(x) + ", " + std::to_string(y) + ")";
  }
};

// An argument of h21 as the debris programs form it from the piece index fi,
// the frame's seed and the spawn try fk (float arithmetic as in the shader).
struct ArgumentForm {
  const char* name;
  bool perTry;
  std::function<void(float fi, float seed, float fk, float* x, float* y)> make;
};

}  // namespace

TEST(DebrisHash, MultipliersAreSpelledExactly) {
  EXPECT_EQ(std::ldexp(static_cast<double>(qortest::kH21MantissaX), qortest::kH21ExponentX),
            static_cast<double>(qortest::kH21MultiplierX));
  EXPECT_EQ(std::ldexp(static_cast<double>(qortest::kH21MantissaY), qortest::kH21ExponentY),
            static_cast<double>(qortest::kH21MultiplierY));
  EXPECT_GE(qortest::kH21MantissaX, 1u << 23);
  EXPECT_LT(qortest::kH21MantissaX, 1u << 24);
  EXPECT_GE(qortest::kH21MantissaY, 1u << 23);
  EXPECT_LT(qortest::kH21MantissaY, 1u << 24);
}

// Every piece and every seed of the cycle, for each way the simulation and
// the render pass form an argument.
TEST(DebrisHash, IntegerAlgorithmEqualsDoubleProductsForEverySeedForm) {
  const ArgumentForm forms[] = {
      {"(i, seed)", false, [](float fi, float seed, float, float* x, float* y) { *x = fi; *y = seed; }},
      {"(seed, i + 5)", false, [](float fi, float seed, float, float* x, float* y) { *x = seed; *y = fi + 5.0f; }},
      {"(i, seed + 7)", false, [](float fi, float seed, float, float* x, float* y) { *x = fi; *y = seed + 7.0f; }},
      {"(i + 9, seed)", false, [](float fi, float seed, float, float* x, float* y) { *x = fi + 9.0f; *y = seed; }},
      {"(seed, i * 3)", false, [](float fi, float seed, float, float* x, float* y) { *x = seed; *y = fi * 3.0f; }},
      {"(seed * 0.7, i + 11)", false,
       [](float fi, float seed, float, float* x, float* y) { *x = seed * 0.7f; *y = fi + 11.0f; }},
      {"(i + 3, seed * 2.3)", false,
       [](float fi, float seed, float, float* x, float* y) { *x = fi + 3.0f; *y = seed * 2.3f; }},
      {"(i * 1.37 + k, seed * 1.1)", true,
       [](float fi, float seed, float fk, float* x, float* y) { *x = fi * 1.37f + fk; *y = seed * 1.1f; }},
      {"(k * 2.11 + i, seed * 1.7 + 3)", true,
       [](float fi, float seed, float fk, float* x, float* y) { *x = fk * 2.11f + fi; *y = seed * 1.7f + 3.0f; }},
  };
  for (const ArgumentForm& form : forms) {
    Tally tally;
    for (int n = 0; n < kSeedCycle; ++n) {
      const float seed = qor::debris::DebrisSystem::SeedFor(static_cast<uint32_t>(n));
      for (int i = 0; i < qor::debris::kPieceCount; ++i) {
        const float fi = static_cast<float>(i);
        for (int k = 0; k < (form.perTry ? kSpawnTries : 1); ++k) {
          float x = 0.0f, y = 0.0f;
          form.make(fi, seed, static_cast<float>(k), &x, &y);
          tally.Check(x, y);
        }
      }
    }
    EXPECT_EQ(tally.differing, 0) << form.name << ": " << tally.differing << " of " << tally.checked
                                  << " differ, first " << tally.first;
  }
}

// The render pass's: the digital blink in every time slot of the debris
// clock's range, and the grain colour.
TEST(DebrisHash, IntegerAlgorithmEqualsDoubleProductsForEveryRenderForm) {
  Tally blink, grain;
  for (int i = 0; i < qor::debris::kPieceCount; ++i) {
    for (int slot = 0; slot <= kLastBlinkSlot; ++slot) blink.Check(static_cast<float>(i), static_cast<float>(slot));
    grain.Check(static_cast<float>(i), 3.0f);
  }
  EXPECT_EQ(blink.differing, 0) << blink.differing << " of " << blink.checked << ", first " << blink.first;
  EXPECT_EQ(grain.differing, 0) << grain.first;
}

// Arguments debris never passes still give a finite value in 0..1: rounding
// ties and carries, products that are whole numbers, fractions with more
// bits than a float holds, and the bad inputs.
TEST(DebrisHash, EdgeArgumentsGiveTheReferenceOrASaneValue) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float tiny = std::numeric_limits<float>::min();
  const float denormal = std::numeric_limits<float>::denorm_min();
  // Where the reference is exact and defined, the port equals it.
  const float exact[] = {0.0f, 1.0f, 0.5f, 1e-3f, 1e-20f, 3e-38f, 0.1f, 7.25f, 1000.0f, 65535.5f, 131072.0f,
                         1048575.9f, 16777215.0f, 1e9f, 3.4e38f, 1.0f / 1024.0f, 12345.678f, 0.999999f};
  for (float v : exact) {
    for (float w : exact) {
      EXPECT_TRUE(SameBits(H21Port(v, w), H21Reference(v, w))) << "h21(" << v << ", " << w << ")";
    }
  }
  // Every binade from about 1e-12 to 1e12, where the product's fraction has
  // from none to all of its 48 bits: mantissas with few low bits set, so
  // rounding meets halfway cases and carries into the next power of two.
  Tally sweep;
  for (uint32_t be = 87; be <= 167; ++be) {
    for (uint32_t m = 0; m < (1u << 14); ++m) {
      float x = 0.0f;
      const uint32_t bits = (be << 23) | (m << 9) | (m & 7u);
      std::memcpy(&x, &bits, sizeof x);
      sweep.Check(x, x);
    }
  }
  EXPECT_EQ(sweep.differing, 0) << sweep.differing << " of " << sweep.checked << ", first " << sweep.first;
  // The bad inputs: finite and in 0..1.
  const float bad[] = {-0.0f, -1.0f, -0.37f, -123.4f, -3e30f, -tiny, tiny, denormal, -denormal,
                       inf, -inf, nan, 1e-45f, 3e38f};
  for (float v : bad) {
    for (float w : {0.0f, 2.5f, v}) {
      const float h = H21Port(v, w);
      EXPECT_TRUE(std::isfinite(h) && h >= 0.0f && h <= 1.0f) << "h21(" << v << ", " << w << ") = " << h;
      const float f = H21FractPort(v, qortest::kH21MantissaX, qortest::kH21ExponentX);
      EXPECT_TRUE(f >= 0.0f && f <= 1.0f) << v;
    }
  }
  // A negative argument takes fract's meaning, x - floor(x), within a rounding.
  for (float v : {-0.37f, -1.5f, -123.4f, -9000.25f}) {
    const double product = static_cast<double>(v) * qortest::kH21MultiplierX;
    EXPECT_NEAR(H21FractPort(v, qortest::kH21MantissaX, qortest::kH21ExponentX), product - std::floor(product), 1e-6)
        << v;
  }
  // Not finite counts as 0.
  EXPECT_EQ(H21FractPort(nan, qortest::kH21MantissaX, qortest::kH21ExponentX), 0.0f);
  EXPECT_EQ(H21FractPort(-inf, qortest::kH21MantissaY, qortest::kH21ExponentY), 0.0f);
}
