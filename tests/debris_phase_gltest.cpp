// The debris render's phase wrapping (debris_phase.glsl) on GL: the twinkle
// arguments over the debris clock's whole range come back as the same phase
// modulo 2 pi, to within float rounding of a small angle.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gl_support.h"
#include "kit/gl_loader.h"
#include "shader_sources.h"

namespace {

// wrapTau(x) for each x, from the real text.
bool RunWrap(const std::vector<float>& xs, int width, std::vector<float>* out) {
  const int height = static_cast<int>(xs.size()) / width;
  const std::string fragment = std::string("#version 410 core\n") + qor::shaders::kDebrisPhase + R"(
uniform sampler2D xs;
out vec4 fragColor;
void main()
{
    fragColor = vec4(wrapTau(texelFetch(xs, ivec2(gl_FragCoord.xy), 0).r), 0.0, 0.0, 1.0);
}
)";
  std::vector<float> rgba;
  if (!qortest::RunProbeProgram("debris phase probe", fragment, "xs", {xs.data(), 1, width, height}, width, height,
                                &rgba))
    return false;
  out->resize(xs.size());
  for (size_t i = 0; i < xs.size(); ++i) (*out)[i] = rgba[i * 4];
  return true;
}

}  // namespace

// The light's clock term ptime (14 + 10 fract(phase)) and the spark's 30 ptime
// for ptime over 0..4096 s, and the phase terms added to them: the wrapped
// value lies in 0..2 pi (up to 0.01 beyond, next to a multiple of 2 pi) and
// is the float argument's own phase, so sin() of it is what sin() of the
// unwrapped argument is in exact arithmetic.
TEST(DebrisPhase, WrapKeepsThePhaseOverTheClocksRange) {
  qortest::Context();
  ASSERT_TRUE(ffglex::LoadGLEntryPointsOnce());
  constexpr int kWidth = 1024, kRows = 256;
  std::vector<float> xs;
  for (int i = 0; i < kWidth * kRows; ++i) {
    const float ptime = 4096.0f * static_cast<float>(i) / (kWidth * kRows);
    const float frequency = i % 3 == 0 ? 30.0f : 14.0f + 10.0f * static_cast<float>(i % 97) / 97.0f;
    // Every fourth value: a phase term on top of an already wrapped clock term.
    xs.push_back(i % 4 == 3 ? 6.2f + 7.0f * static_cast<float>(i % 98) : ptime * frequency);
  }
  xs.push_back(-5.0f);  // a negative argument wraps up into 0..2 pi as well
  xs.resize(static_cast<size_t>(kWidth) * (kRows + 1), 0.0f);
  std::vector<float> wrapped;
  ASSERT_TRUE(RunWrap(xs, kWidth, &wrapped));
  const double tau = 2.0 * 3.14159265358979323846;
  double worst = 0.0;
  size_t outside = 0;
  for (size_t i = 0; i < xs.size(); ++i) {
    const double r = wrapped[i];
    if (!(r >= -0.01 && r <= tau + 0.01)) ++outside;
    // The phase of the float argument, in double: its sine against the
    // sine of the wrapped value.
    worst = std::max(worst, std::fabs(std::sin(static_cast<double>(xs[i])) - std::sin(r)));
  }
  EXPECT_EQ(outside, 0u);
  EXPECT_LT(worst, 2e-6) << "largest sine difference";
}
