// The shader text of the debris hash, run on GL: bit for bit the
// double-precision reference over a sample of every argument form debris
// uses, and bit for bit the CPU port of its integer algorithm everywhere,
// bad inputs included, so the shader and the port cannot drift apart.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "debris_hash_port.h"
#include "framework/debris/debris_system.h"
#include "framework/debris/material_table.h"
#include "gl_support.h"
#include "kit/gl_loader.h"
#include "shader_sources.h"

namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// h21 and its two first-product fractions for each argument pair, from the
// real debris_hash.glsl text.
struct GpuHashes {
  std::vector<float> h, fx, fy;
};

bool RunHash(const std::vector<float>& args, GpuHashes* out) {
  constexpr int kWidth = 2048;
  const int count = static_cast<int>(args.size() / 2);
  const int height = (count + kWidth - 1) / kWidth;
  std::vector<float> padded(static_cast<size_t>(kWidth) * height * 2, 0.0f);
  std::copy(args.begin(), args.end(), padded.begin());
  const std::string fragment = std::string("#version 410 core\n") + qor::shaders::kDebrisHash + R"(
uniform sampler2D args;
out vec4 fragColor;
void main()
{
    vec2 p = texelFetch(args, ivec2(gl_FragCoord.xy), 0).rg;
    fragColor = vec4(h21(p), h21Fract(p.x, H21_MANT_X, H21_EXP_X), h21Fract(p.y, H21_MANT_Y, H21_EXP_Y), 1.0);
}
)";
  std::vector<float> rgba;
  if (!qortest::RunProbeProgram("debris hash probe", fragment, "args", {padded.data(), 2, kWidth, height}, kWidth,
                                height, &rgba))
    return false;
  out->h.resize(static_cast<size_t>(count));
  out->fx.resize(static_cast<size_t>(count));
  out->fy.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    out->h[i] = rgba[i * 4];
    out->fx[i] = rgba[i * 4 + 1];
    out->fy[i] = rgba[i * 4 + 2];
  }
  return true;
}

void Add(std::vector<float>* args, float x, float y) {
  args->push_back(x);
  args->push_back(y);
}

}  // namespace

// Every argument form of the simulation and the render pass (as in
// debris_hash_test.cpp), for every 11th frame of the seed cycle and every
// third digital blink slot.
TEST(DebrisHashShader, EqualsTheDoubleProductsOverTheDebrisArguments) {
  qortest::Context();
  ASSERT_TRUE(ffglex::LoadGLEntryPointsOnce());
  std::vector<float> args;
  for (int n = 0; n < 9973; n += 11) {
    const float seed = qor::debris::DebrisSystem::SeedFor(static_cast<uint32_t>(n));
    for (int i = 0; i < qor::debris::kPieceCount; ++i) {
      const float fi = static_cast<float>(i);
      Add(&args, fi, seed);
      Add(&args, seed, fi + 5.0f);
      Add(&args, fi, seed + 7.0f);
      Add(&args, fi + 9.0f, seed);
      Add(&args, seed, fi * 3.0f);
      Add(&args, seed * 0.7f, fi + 11.0f);
      Add(&args, fi + 3.0f, seed * 2.3f);
      for (int k = 0; k < 24; ++k) {
        const float fk = static_cast<float>(k);
        Add(&args, fi * 1.37f + fk, seed * 1.1f);
        Add(&args, fk * 2.11f + fi, seed * 1.7f + 3.0f);
      }
    }
  }
  for (int i = 0; i < qor::debris::kPieceCount; ++i) {
    for (int slot = i % 3; slot <= 61440; slot += 3) Add(&args, static_cast<float>(i), static_cast<float>(slot));
    Add(&args, static_cast<float>(i), 3.0f);
  }
  GpuHashes gpu;
  ASSERT_TRUE(RunHash(args, &gpu));
  size_t differing = 0;
  std::string first;
  for (size_t i = 0; i < gpu.h.size(); ++i) {
    const float x = args[i * 2], y = args[i * 2 + 1];
    const bool same = SameBits(gpu.fx[i], qortest::H21FractReference(x, qortest::kH21MultiplierX)) &&
                      SameBits(gpu.fy[i], qortest::H21FractReference(y, qortest::kH21MultiplierY)) &&
                      SameBits(gpu.h[i], qortest::H21Reference(x, y));
    if (!same && differing++ == 0) first = "h21(" + std::to_string(x) + ", " + std::to_string(y) + ")";
  }
  EXPECT_EQ(differing, 0u) << differing << " of " << gpu.h.size() << " differ, first " << first;
}

// Far beyond what debris passes: every binade where the fraction has from
// none to all of the product's bits, ties, and the bad inputs.
TEST(DebrisHashShader, EqualsTheCpuPortOnEdgeArguments) {
  qortest::Context();
  ASSERT_TRUE(ffglex::LoadGLEntryPointsOnce());
  std::vector<float> args;
  for (uint32_t be = 87; be <= 167; ++be) {
    for (uint32_t m = 0; m < (1u << 12); ++m) {
      float x = 0.0f, y = 0.0f;
      const uint32_t bx = (be << 23) | (m << 11) | (m & 7u), by = bx ^ (m << 3);
      std::memcpy(&x, &bx, sizeof x);
      std::memcpy(&y, &by, sizeof y);
      Add(&args, x, y);
    }
  }
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float bad[] = {0.0f, -0.0f, -1.0f, -0.37f, -123.4f, -3e30f, 1e-30f, 3.4e38f, inf, -inf, nan};
  for (float v : bad) {
    for (float w : bad) Add(&args, v, w);
  }
  GpuHashes gpu;
  ASSERT_TRUE(RunHash(args, &gpu));
  size_t differing = 0, outOfRange = 0;
  std::string first;
  for (size_t i = 0; i < gpu.h.size(); ++i) {
    const float x = args[i * 2], y = args[i * 2 + 1];
    if (!(gpu.h[i] >= 0.0f && gpu.h[i] <= 1.0f)) ++outOfRange;
    const bool same = SameBits(gpu.fx[i], qortest::H21FractPort(x, qortest::kH21MantissaX, qortest::kH21ExponentX)) &&
                      SameBits(gpu.fy[i], qortest::H21FractPort(y, qortest::kH21MantissaY, qortest::kH21ExponentY)) &&
                      SameBits(gpu.h[i], qortest::H21Port(x, y));
    if (!same && differing++ == 0) first = "h21(" + std::to_string(x) + ", " + std::to_string(y) + ")";
  }
  EXPECT_EQ(differing, 0u) << differing << " of " << gpu.h.size() << " differ, first " << first;
  EXPECT_EQ(outOfRange, 0u);
}
