// The main program's variants on real GL: the grid skin runs the variant
// without the relighting while "Volume_3D" is off, the one without the
// generic inertia while "Inertia" is 0, both together when both are, and
// the full program otherwise; it switches without building a program in a
// frame, and every variant draws the full program's picture up to float
// rounding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "gl_support.h"
#include "kit/animation_clock.h"
#include "kit/shader.h"
#include "plugin/imag_gridskin.h"

namespace {

using qortest::EffectRunner;
using qor::assembly::kMainSkipAll;
using qor::assembly::kSkipInertia;
using qor::assembly::kSkipRelighting;

constexpr int kW = 192, kH = 108;

// Two different programs may round the same expression differently (without
// invariant or precise, GLSL promises no more): on zink the relighting
// differs by 1 ulp in a few dozen values, where llvmpipe is bit-identical.
// A dropped inertia moves thousands of values by up to 1.
constexpr float kRounding = 1e-5f;

int ValuesApart(const qor::host::Image& a, const qor::host::Image& b) {
  int apart = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i) apart += std::fabs(a.rgba[i] - b.rgba[i]) > kRounding ? 1 : 0;
  return apart;
}

std::unique_ptr<EffectRunner> WalkingGridSkin(bool variantsAllowed) {
  auto runner = std::make_unique<EffectRunner>(std::make_unique<IMAG_GridSkin>(), kW, kH);
  runner->effect().MainProgram().SetVariantsAllowed(variantsAllowed);
  return runner;
}

bool Step(EffectRunner& runner, int frame) {
  const double t = 0.5 + frame / 30.0;
  runner.SetTime(t);
  runner.Upload(qor::host::RenderDemoPerformer(t, kW, kH), false);
  return runner.Frame();
}

}  // namespace

TEST(MainProgramVariants, ChosenByTheFramesValuesAndDrawTheFullProgramsPicture) {
  // Both instances must animate on host time to draw the same picture.
  setenv("FX_DEMO_CLOCK", "1", 1);
  if (!ffglqs::HostTimeClockSelected()) GTEST_SKIP() << "compares runs at one animation time: needs the demo clock";
  qortest::Context();
  auto lean = WalkingGridSkin(true);
  auto full = WalkingGridSkin(false);
  ASSERT_TRUE(lean->ok() && full->ok());
  ASSERT_EQ(lean->effect().MainProgram().Variants().Available(), kMainSkipAll)
      << "the grid skin's relighting follows Volume_3D alone, and it has the generic inertia";
  // The walking performer moves from the first frames, so the body's
  // displacement is non-zero and the inertia visibly shifts the picture
  // whenever it is on (checked below).
  const struct {
    float volume, inertia;
    unsigned skips;
  } steps[] = {{0.0f, 1.0f, kSkipRelighting},   {0.0f, 1.0f, kSkipRelighting}, {0.0f, 1.0f, kSkipRelighting},
               {0.001f, 1.0f, kSkipRelighting}, {0.6f, 1.0f, 0},                {0.0011f, 1.0f, 0},
               {0.6f, 0.0f, kSkipInertia},      {0.0f, 0.0f, kMainSkipAll},     {0.0f, 1e-6f, kSkipRelighting},
               {0.0f, 2.0f, kSkipRelighting},   {0.0f, 0.0f, kMainSkipAll},     {0.7f, 0.0f, kSkipInertia},
               {0.7f, 1.5f, 0}};
  const size_t programs = ffglex::ProgramCacheSize();
  int frame = 0;
  bool inertiaMoved = false;
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << "Volume_3D " << s.volume << ", Inertia " << s.inertia << ", frame " << frame);
    for (EffectRunner* r : {lean.get(), full.get()}) {
      ASSERT_TRUE(r->SetParam("Volume_3D", s.volume));
      ASSERT_TRUE(r->SetParam("Inertia", s.inertia));
      ASSERT_TRUE(Step(*r, frame));
    }
    EXPECT_EQ(lean->effect().MainProgram().Variants().LastSkips(), s.skips);
    EXPECT_EQ(full->effect().MainProgram().Variants().LastSkips(), 0u);
    const qor::host::Image a = lean->Read(), b = full->Read();
    EXPECT_EQ(ValuesApart(a, b), 0) << "values differing beyond rounding between the variant and the full main program";
    // A control: with the inertia on, the same frame at Inertia 0 would
    // draw another picture, so the comparison above can see a variant that
    // dropped the inertia when it should not have.
    if (!inertiaMoved && s.inertia > 0.5f && frame >= 3) {
      auto still = WalkingGridSkin(true);
      still->effect().MainProgram().SetVariantsAllowed(false);
      for (int f = 0; f <= frame; ++f) {
        ASSERT_TRUE(still->SetParam("Volume_3D", s.volume));
        ASSERT_TRUE(still->SetParam("Inertia", f == frame ? 0.0f : s.inertia));
        ASSERT_TRUE(Step(*still, f));
      }
      inertiaMoved = ValuesApart(a, still->Read()) > 0;
    }
    ++frame;
  }
  EXPECT_TRUE(inertiaMoved) << "the inertia never moved the picture: the comparisons could not see it dropped";
  EXPECT_EQ(ffglex::ProgramCacheSize(), programs) << "switching built a program in a frame";
}
