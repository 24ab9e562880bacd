// Which debris programs a frame builds: the first "Material" frame builds the
// binned render and not the plain one, and when the binned render cannot be
// built the plain one is, and draws; when only the program above the floor
// band fails the floor band's draws there too; when no render can be had
// the frame runs without debris, and debris holds no target or state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <memory>

#include "framework/debris/debris_system.h"
#include "gl_support.h"
#include "image_checks.h"
#include "kit/shader.h"
#include "plugin/imag_gridskin.h"
#include "scoped_environment.h"

using qor::host::Image;
using qortest::EffectRunner;

namespace {

constexpr int kW = 96, kH = 54;
// "Material" option indices.
constexpr float kNone = 0.0f, kLight = 8.0f, kSparks = 9.0f;

// Debris programs made to fail as a driver that rejects their text would,
// for the life of one case.
class BrokenDebrisBuilds {
 public:
  explicit BrokenDebrisBuilds(std::initializer_list<const char*> programs) { ffglex::BreakProgramsForTests(programs); }
  ~BrokenDebrisBuilds() { ffglex::BreakProgramsForTests({}); }
  BrokenDebrisBuilds(const BrokenDebrisBuilds&) = delete;
  BrokenDebrisBuilds& operator=(const BrokenDebrisBuilds&) = delete;
};

std::unique_ptr<EffectRunner> GridSkin(float material) {
  auto runner = std::make_unique<EffectRunner>(std::make_unique<IMAG_GridSkin>(), kW, kH);
  EXPECT_TRUE(runner->ok());
  runner->SetParam("Material", material);
  runner->SetParam("Debris", 1.0f);
  return runner;
}

// Frame `i` of the walking performer, which sheds pieces from its first frames.
bool Walk(EffectRunner& runner, int i) {
  runner.Upload(qor::host::RenderDemoPerformer(i / 30.0, kW, kH), false);
  runner.SetTime(i / 30.0);
  return runner.Frame();
}

class DebrisBuilds : public ::testing::Test {
 protected:
  // Instances compare equal only when the grid skin follows host time.
  void SetUp() override { environment_.Set("FX_DEMO_CLOCK", "1"); }
  qortest::ScopedEnvironment environment_;
};

}  // namespace

// The binned render draws whenever it builds, so the first "Material" frame
// builds the shared programs and the material's binned pair, not the plain
// render (a 96-piece loop around the whole piece body).
TEST_F(DebrisBuilds, TheFirstMaterialFrameBuildsTheBinnedRenderAndNotThePlainOne) {
  qortest::Context();
  auto runner = GridSkin(kNone);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Walk(*runner, i));
  const size_t before = ffglex::ProgramCacheSize();
  runner->SetParam("Material", kSparks);
  ASSERT_TRUE(Walk(*runner, 2));
  const qor::debris::DebrisSystem& debris = runner->effect().Debris();
  EXPECT_TRUE(debris.LastRenderBinned());
  EXPECT_FALSE(debris.PlainRenderBuilt());
  // Simulation, one-draw simulation, atlas, bin, two backdrops, piece
  // frames, and Sparks' binned render for the floor band and above it.
  EXPECT_EQ(ffglex::ProgramCacheSize() - before, 9u);
}

// Each way the render can fail to build, on a frame whose pieces are drawn:
// where the plain render can still be had it is built and draws the binned
// render's picture; where no render can be had the main pass draws straight
// into the host's framebuffer, as without debris.
TEST_F(DebrisBuilds, TheRenderFallsBackToThePlainOneAndWithoutAnyRenderTheFrameHasNoDebris) {
  using qor::debris::DebrisSystem;
  // The binning program stands for the binned render's shared programs.
  constexpr const char* kShared = "debris binning";
  constexpr const char* kFloor = "debris render (binned, sparks)";
  constexpr const char* kAbove = "debris render (binned, sparks, above the floor)";
  constexpr const char* kPlain = "debris render";
  const struct {
    const char* name;
    std::initializer_list<const char*> broken;
    bool debrisRuns;
  } cases[] = {
      {"the binned render's shared programs", {kShared}, true},
      {"the material's binned render", {kFloor, kAbove}, true},
      {"the shared programs and the plain render", {kShared, kPlain}, false},
      {"the material's binned render and the plain render", {kFloor, kAbove, kPlain}, false},
  };
  qortest::Context();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto binned = GridSkin(kSparks);
    auto none = GridSkin(kNone);
    auto broken = GridSkin(kSparks);
    for (int i = 0; i < 6; ++i) {
      for (EffectRunner* r : {binned.get(), none.get()}) ASSERT_TRUE(Walk(*r, i));
      // Only around this instance's frames: the others build as usual.
      BrokenDebrisBuilds breakBuilds(c.broken);
      ASSERT_TRUE(Walk(*broken, i));
    }
    const DebrisSystem& debris = broken->effect().Debris();
    ASSERT_TRUE(binned->effect().Debris().LastRenderBinned());
    EXPECT_FALSE(debris.LastRenderBinned());
    const Image out = broken->Read();
    if (c.debrisRuns) {
      EXPECT_TRUE(debris.PlainRenderBuilt());
      EXPECT_EQ(debris.FrameCounter(), 6u);
      // Pieces were drawn: the picture differs from the frame without debris.
      EXPECT_GT(qortest::MaxAbsDifference(none->Read(), binned->Read()), 0.1f);
      // The two renders reach a pixel through different quads; the filtered
      // reads then differ in their last bits at the image's sharp edges.
      EXPECT_LT(qortest::MaxAbsDifference(out, binned->Read()), 1e-4f);
    } else {
      EXPECT_EQ(debris.FrameCounter(), 0u);
      EXPECT_EQ(qortest::MaxAbsDifference(out, none->Read()), 0.0f);
      // Nothing draws pieces, so nothing is held for them.
      EXPECT_FALSE(debris.HasState());
      EXPECT_EQ(debris.Target(), nullptr);
    }
  }
}

// Only the upper tiles' program fails: the floor band's program draws them
// too (it differs only in the contact shadow, nothing above the band), and
// the frame is the healthy one's.
TEST_F(DebrisBuilds, ALoneFailedAboveTheFloorProgramFallsBackToTheFloorOne) {
  qortest::Context();
  auto healthy = GridSkin(kSparks);
  auto broken = GridSkin(kSparks);
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(Walk(*healthy, i));
    BrokenDebrisBuilds breakBuilds({"debris render (binned, sparks, above the floor)"});
    ASSERT_TRUE(Walk(*broken, i));
    ASSERT_EQ(ffglex::BrokenProgramBuildsForTests(), i == 0 ? 1 : 0) << "frame " << i;
  }
  const qor::debris::DebrisSystem& debris = broken->effect().Debris();
  EXPECT_TRUE(debris.LastRenderBinned());
  EXPECT_FALSE(debris.PlainRenderBuilt());
  EXPECT_EQ(debris.FrameCounter(), 6u);
  EXPECT_LT(qortest::MaxAbsDifference(broken->Read(), healthy->Read()), 1e-4f);
}

// A material row that cannot draw after one that did: the target and state
// go, and come back with a material that draws.
TEST_F(DebrisBuilds, DebrisLetsGoOfItsTargetAndStateWhileNoRenderCanDraw) {
  qortest::Context();
  auto runner = GridSkin(kSparks);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Walk(*runner, i));
  const qor::debris::DebrisSystem& debris = runner->effect().Debris();
  ASSERT_TRUE(debris.HasState());
  const double heldBytes = runner->effect().RenderTargetBytes();
  {
    BrokenDebrisBuilds breakBuilds({"debris render (binned, lights)", "debris render"});
    runner->SetParam("Material", kLight);
    for (int i = 2; i < 4; ++i) ASSERT_TRUE(Walk(*runner, i));
  }
  EXPECT_FALSE(debris.HasState());
  EXPECT_EQ(debris.Target(), nullptr);
  EXPECT_LT(runner->effect().RenderTargetBytes(), heldBytes);
  runner->SetParam("Material", kSparks);
  ASSERT_TRUE(Walk(*runner, 4));
  EXPECT_TRUE(debris.HasState());
  EXPECT_TRUE(debris.LastRenderBinned());
}
