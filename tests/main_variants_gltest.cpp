// The lean main program on real GL: the grid skin runs it while "Volume_3D"
// is off and the full one while it is on, switching without building a
// program in a frame, and the lean one draws exactly the full one's picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "gl_support.h"
#include "kit/animation_clock.h"
#include "kit/shader.h"
#include "plugin/imag_gridskin.h"

namespace {

using qortest::EffectRunner;

constexpr int kW = 192, kH = 108;

std::unique_ptr<EffectRunner> WalkingGridSkin(bool leanAllowed) {
  auto runner = std::make_unique<EffectRunner>(std::make_unique<IMAG_GridSkin>(), kW, kH);
  runner->effect().SetLeanMain(leanAllowed);
  return runner;
}

bool Step(EffectRunner& runner, int frame) {
  const double t = 0.5 + frame / 30.0;
  runner.SetTime(t);
  runner.Upload(qor::host::RenderDemoPerformer(t, kW, kH), false);
  return runner.Frame();
}

}  // namespace

TEST(LeanMainProgram, RunsWhileVolume3DIsOffAndDrawsExactlyTheFullProgramsPicture) {
  // Both instances must animate on host time to draw the same picture.
  setenv("FX_DEMO_CLOCK", "1", 1);
  if (!ffglqs::HostTimeClockSelected()) GTEST_SKIP() << "compares runs at one animation time: needs the demo clock";
  qortest::Context();
  auto lean = WalkingGridSkin(true);
  auto full = WalkingGridSkin(false);
  ASSERT_TRUE(lean->ok() && full->ok());
  ASSERT_FALSE(lean->effect().LeanMainProgramText().empty()) << "the grid skin's relighting follows Volume_3D alone";
  const struct {
    float volume;
    bool leanRuns;
  } steps[] = {{0.0f, true}, {0.0f, true}, {0.001f, true}, {0.6f, false}, {0.0011f, false}, {0.0f, true}};
  const size_t programs = ffglex::ProgramCacheSize();
  int frame = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << "Volume_3D " << s.volume << ", frame " << frame);
    for (EffectRunner* r : {lean.get(), full.get()}) {
      ASSERT_TRUE(r->SetParam("Volume_3D", s.volume));
      ASSERT_TRUE(Step(*r, frame));
    }
    EXPECT_EQ(lean->effect().LastFrameRanLeanMain(), s.leanRuns);
    EXPECT_FALSE(full->effect().LastFrameRanLeanMain());
    const qor::host::Image a = lean->Read(), b = full->Read();
    int differing = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i) differing += a.rgba[i] != b.rgba[i] ? 1 : 0;
    EXPECT_EQ(differing, 0) << "values differing between the lean and the full main program";
    ++frame;
  }
  EXPECT_EQ(ffglex::ProgramCacheSize(), programs) << "switching built a program in a frame";
}
