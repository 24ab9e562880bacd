// Programs that fail to build, as a VJ meets them: each failure is one line
// in the host's log (effect, program, the driver's first error line), sent
// once and never per frame, and once for programs of the same text; the
// frame goes on without the failed part; a program the effect can do without
// says so, and a main program that fails makes instantiation fail. Programs are broken on
// purpose through the kit's test-only switch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gl_support.h"
#include "image_checks.h"
#include "kit/host_log.h"
#include "kit/registration.h"
#include "kit/shader.h"
#include "plugin/imag_gridskin.h"
#include "scoped_environment.h"

using qor::host::Image;
using qortest::EffectRunner;

namespace {

constexpr int kW = 96, kH = 54;
constexpr int kFrames = 12;

std::vector<std::string>& HostLog() {
  static std::vector<std::string> lines;
  return lines;
}
// The host's log function: keeps a copy, as hosts do.
void RecordHostLog(const char* line) { HostLog().emplace_back(line != nullptr ? line : "(null)"); }

Image Walking(int frame) { return qor::host::RenderDemoPerformer(frame / 30.0, kW, kH); }

bool RunFrame(EffectRunner& runner, int frame) {
  runner.Upload(Walking(frame), false);
  runner.SetTime(frame / 30.0);
  return runner.Frame();
}

// Pixels with some cover: a frame that lost its picture has none.
int CoveredPixels(const Image& image) {
  int covered = 0;
  for (size_t i = 3; i < image.rgba.size(); i += 4) covered += image.rgba[i] > 0.01f ? 1 : 0;
  return covered;
}

using Settings = std::vector<std::pair<const char*, float>>;

std::unique_ptr<EffectRunner> GridSkin(const Settings& settings) {
  auto runner = std::make_unique<EffectRunner>(std::make_unique<IMAG_GridSkin>(), kW, kH);
  for (const auto& s : settings) EXPECT_TRUE(runner->SetParam(s.first, s.second)) << s.first;
  return runner;
}

// The line the host must get for the named program.
std::string ExpectedStart(const char* program, const char* failure) {
  return std::string("Qor GridSkin: program \"") + program + "\" failed to " + failure + ": ";
}
// And for one the effect goes on without.
std::string ExpectedOptionalStart(const char* program, const char* failure) {
  return std::string("Qor GridSkin: optional program \"") + program + "\" could not " + failure +
         ", the effect goes on without it: ";
}

class BuildFailureLog : public ::testing::Test {
 protected:
  void SetUp() override {
    qortest::Context();
    environment_.Set("FX_DEMO_CLOCK", "1");
    HostLog().clear();
    ffglkit::StoreLogCallback(&RecordHostLog);
  }
  void TearDown() override {
    ffglex::BreakProgramForTests(nullptr);
    ffglkit::StoreLogCallback(nullptr);
  }
  qortest::ScopedEnvironment environment_;
};

// "Material" values and "Render_Scale" 50 %.
constexpr float kNone = 0.0f, kWater = 5.0f, kViscous = 6.0f, kSparks = 9.0f, kHalfScale = 3.0f;

struct BrokenProgram {
  const char* program;
  ffglex::TestBreak how;
  const char* failure;
  Settings settings;
  bool optional = false;
};

// Runs frames with nothing broken, then the same frames with the program
// broken, and checks what the host saw.
void ExpectLoggedOnceWhileFramesGoOn(const BrokenProgram& c) {
  int healthyCover = 0;
  {
    auto healthy = GridSkin(c.settings);
    ASSERT_TRUE(healthy->ok());
    for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(RunFrame(*healthy, i));
    healthyCover = CoveredPixels(healthy->Read());
  }
  HostLog().clear();
  ffglex::BreakProgramForTests(c.program, c.how);
  auto runner = GridSkin(c.settings);
  ASSERT_TRUE(runner->ok());
  for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(RunFrame(*runner, i)) << "frame " << i;
  const Image picture = runner->Read();
  EXPECT_FALSE(qortest::AnyNonFinite(picture));
  // Still a picture of the performer, not an empty frame.
  EXPECT_GT(CoveredPixels(picture), healthyCover / 2) << "of " << healthyCover;

  EXPECT_EQ(ffglex::BrokenProgramBuildsForTests(), 1) << "a failed program is not built again";
  ASSERT_EQ(HostLog().size(), 1u);
  const std::string& line = HostLog()[0];
  const std::string start = c.optional ? ExpectedOptionalStart(c.program, c.failure) : ExpectedStart(c.program, c.failure);
  EXPECT_EQ(line.compare(0, start.size(), start), 0) << line;
  EXPECT_GT(line.size(), start.size()) << "the driver's error line follows";
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

// Programs built on first need and one built at set-up that the effect can
// do without: the frames go on, one line is logged, nothing is rebuilt. The
// optional ones (a fallback draws the same picture) say that the effect goes
// on; the others keep the plain failure line.
TEST_F(BuildFailureLog, AProgramThatFailsIsLoggedOnceAndTheFramesGoOnWithoutIt) {
  const Settings sparks = {{"Material", kSparks}, {"Debris", 1.0f}};
  const BrokenProgram cases[] = {
      {"debris simulation", ffglex::TestBreak::kCompile, "compile (fragment shader)", sparks},
      {"motion reveal", ffglex::TestBreak::kCompile, "compile (fragment shader)", {{"Motion_Mode", 1.0f}}},
      {"blit", ffglex::TestBreak::kLink, "link", {{"Render_Scale", kHalfScale}}},
      {"debris render (binned, sparks)", ffglex::TestBreak::kCompile, "compile (fragment shader)", sparks, true},
      {"debris simulation (one draw)", ffglex::TestBreak::kCompile, "compile (fragment shader)", sparks, true},
      {"debris binning", ffglex::TestBreak::kLink, "link", sparks, true},
      {"main without inertia", ffglex::TestBreak::kCompile, "compile (fragment shader)", {{"Inertia", 0.0f}}, true},
  };
  for (const BrokenProgram& c : cases) {
    SCOPED_TRACE(c.program);
    ExpectLoggedOnceWhileFramesGoOn(c);
  }
}

// Without its simulation debris cannot run: the frames are those of
// "Material" None, byte for byte; the standard-output line stays; a GL
// release and set-up try once more, and log once more.
TEST_F(BuildFailureLog, BrokenDebrisLooksLikeNoneAndTriesAgainOnlyAfterAGLRelease) {
  ffglex::BreakProgramForTests("debris simulation");
  auto broken = GridSkin({{"Material", kSparks}, {"Debris", 1.0f}});
  auto none = GridSkin({{"Material", kNone}, {"Debris", 1.0f}});
  ASSERT_TRUE(broken->ok() && none->ok());
  testing::internal::CaptureStdout();
  ASSERT_TRUE(RunFrame(*broken, 0));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Fragment Shader error: "), std::string::npos) << out;
  for (int i = 0; i < kFrames; ++i) {
    if (i > 0) {
      ASSERT_TRUE(RunFrame(*broken, i));
    }
    ASSERT_TRUE(RunFrame(*none, i));
    ASSERT_EQ(broken->Read().rgba, none->Read().rgba) << "frame " << i;
  }
  EXPECT_FALSE(broken->effect().Debris().HasState());
  EXPECT_EQ(broken->effect().Debris().FrameCounter(), 0u);
  ASSERT_EQ(HostLog().size(), 1u);
  // The driver's own words reach the host: the #error text of the break.
  EXPECT_NE(HostLog()[0].find("broken on purpose by a test"), std::string::npos) << HostLog()[0];

  ASSERT_TRUE(broken->ReleaseAndSetUp());
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(RunFrame(*broken, kFrames + i));
  EXPECT_EQ(HostLog().size(), 2u);
  EXPECT_EQ(ffglex::BrokenProgramBuildsForTests(), 2);
}

// Water and Viscous draw droplets with one binned-render text: broken, it
// is built and logged once for both, and the line names the shape.
TEST_F(BuildFailureLog, ABinnedRenderSharedByTwoMaterialsIsLoggedOnceNamingItsShape) {
  constexpr const char* kDroplets = "debris render (binned, droplets)";
  ffglex::BreakProgramForTests(kDroplets);
  auto runner = GridSkin({{"Material", kWater}, {"Debris", 1.0f}});
  ASSERT_TRUE(runner->ok());
  for (int i = 0; i < kFrames; ++i) {
    if (i == kFrames / 2) {
      ASSERT_TRUE(runner->SetParam("Material", kViscous));
    }
    ASSERT_TRUE(RunFrame(*runner, i)) << "frame " << i;
  }
  EXPECT_FALSE(qortest::AnyNonFinite(runner->Read()));
  // The plain render draws both materials' pieces.
  EXPECT_EQ(runner->effect().Debris().FrameCounter(), static_cast<uint32_t>(kFrames));
  EXPECT_EQ(ffglex::BrokenProgramBuildsForTests(), 1);
  ASSERT_EQ(HostLog().size(), 1u);
  const std::string start = ExpectedOptionalStart(kDroplets, "compile (fragment shader)");
  EXPECT_EQ(HostLog()[0].compare(0, start.size(), start), 0) << HostLog()[0];
}

// A main program that does not build fails instantiation, as the host sees
// it through plugMain, with its line in the host's log.
TEST_F(BuildFailureLog, ABrokenMainProgramFailsInstantiationWithItsLine) {
  ffglex::BreakProgramForTests("main");
  const ffgl::Viewport viewport{0, 0, kW, kH};
  const FFMixed result = ffglkit::Dispatch(ffgl::kInstantiateGL, ffgl::MixedPointer(&viewport), nullptr);
  EXPECT_EQ(result.UIntValue, ffgl::kFailure);
  ASSERT_EQ(HostLog().size(), 1u);
  const std::string start = ExpectedStart("main", "compile (fragment shader)");
  EXPECT_EQ(HostLog()[0].compare(0, start.size(), start), 0) << HostLog()[0];
  EXPECT_EQ(ffglex::BrokenProgramBuildsForTests(), 1);
  EXPECT_EQ(ffglkit::Dispatch(ffgl::kDeinitialise, ffgl::MixedUInt(0), nullptr).UIntValue, ffgl::kSuccess);
}

// A host that never gave a log function (or took it back) loses the line,
// nothing else.
TEST_F(BuildFailureLog, WithoutALogFunctionFailuresStillDegradeCleanly) {
  ffglkit::StoreLogCallback(nullptr);
  ffglex::BreakProgramForTests("debris simulation");
  auto runner = GridSkin({{"Material", kSparks}, {"Debris", 1.0f}});
  ASSERT_TRUE(runner->ok());
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(RunFrame(*runner, i));
  EXPECT_EQ(ffglex::BrokenProgramBuildsForTests(), 1);

  ffglex::BreakProgramForTests("main");
  const ffgl::Viewport viewport{0, 0, kW, kH};
  EXPECT_EQ(ffglkit::Dispatch(ffgl::kInstantiateGL, ffgl::MixedPointer(&viewport), nullptr).UIntValue,
            ffgl::kFailure);
  EXPECT_EQ(ffglkit::Dispatch(ffgl::kDeinitialise, ffgl::MixedUInt(0), nullptr).UIntValue, ffgl::kSuccess);
  EXPECT_TRUE(HostLog().empty());
}

}  // namespace
