// qor_render's parameter animation (--key, keyed preset lines) run as a
// user runs it, on the built-in performer as raw float frames: a Debris ramp
// against constant renders of the real plug-in, an option key on the stub
// plug-in, and every bad key refused with exit 1 before any output exists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "media/image.h"
#include "render_process.h"

namespace {

namespace fs = std::filesystem;
using qor::host::Image;
using qor::test::Describe;
using qor::test::Render;
using qor::test::RunResult;

constexpr int kFrames = 12;

class RenderAnimation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* tmp = std::getenv("TMPDIR");
    folder_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor_render_animation_" +
              std::to_string(getpid());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  static void TearDownTestSuite() { fs::remove_all(folder_); }

  static std::string Path(const std::string& name) { return folder_ + "/" + name; }

  // kFrames raw frames of the demo performer at 30 fps into folder name.
  static RunResult RenderDemo(const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args = {"--out", Path(name), "--raw", "--size", "160x90", "--fps",
                                     "30", "--frames", std::to_string(kFrames)};
    args.insert(args.end(), extra.begin(), extra.end());
    return Render(args);
  }

  static Image Frame(const std::string& name, int n) {
    char file[32];
    std::snprintf(file, sizeof(file), "/frame_%04d.rgba32f", n);
    Image image;
    std::string error;
    EXPECT_TRUE(qor::host::ReadRaw(Path(name) + file, &image, &error)) << error;
    return image;
  }

  static bool Same(const Image& a, const Image& b) {
    return !a.empty() && a.width == b.width && a.height == b.height && a.rgba == b.rgba;
  }

  static std::string folder_;
};
std::string RenderAnimation::folder_;

TEST_F(RenderAnimation, DebrisRampMatchesDebrisZeroUntilItStartsAndDiffersAfter) {
  // Sparks show on the frame after any Debris above zero, so frame 5
  // (Debris 0.5 halfway up the ramp from frame 4 to 6) already differs.
  const std::vector<std::string> sparks = {"--set", "Material=Sparks"};
  struct Way {
    const char* name;
    std::vector<std::string> args;
  };
  std::ofstream(Path("ramp.preset")) << "Material = Sparks\nDebris = 0 @ f4\nDebris = 1 @ 0.2s\n";
  const Way ways[] = {
      {"flat", {"--set", "Material=Sparks", "--set", "Debris=0"}},
      {"keys", {"--set", "Material=Sparks", "--key", "Debris=1@f6", "--key", "Debris=0@f4"}},
      {"preset", {"--preset", Path("ramp.preset")}},
  };
  for (const Way& way : ways) {
    const RunResult run = RenderDemo(way.name, way.args);
    ASSERT_EQ(run.code, 0) << way.name << ": " << Describe(run);
  }
  for (int n = 0; n < kFrames; ++n) {
    const Image flat = Frame("flat", n);
    const Image keyed = Frame("keys", n);
    if (n <= 4) {
      EXPECT_TRUE(Same(keyed, flat)) << "frame " << n << " is before the ramp starts";
    } else {
      EXPECT_FALSE(Same(keyed, flat)) << "frame " << n << " is on or after the ramp";
    }
    EXPECT_TRUE(Same(Frame("preset", n), keyed)) << "frame " << n << ": preset keys";
  }
  // What the command line says about Debris replaces the preset's keys.
  const RunResult overridden = RenderDemo("overridden", {"--preset", Path("ramp.preset"), "--set", "Debris=0"});
  ASSERT_EQ(overridden.code, 0) << Describe(overridden);
  EXPECT_TRUE(Same(Frame("overridden", kFrames - 1), Frame("flat", kFrames - 1)));
}

TEST_F(RenderAnimation, OptionKeySwitchesAtItsFrame) {
  // The stub fills the frame with its Tint: red, or (0, 0.5, 0) for "Deep
  // Green" (any value above 0.5). A linear track would go back to red two
  // frames early, at 0.5 halfway from f3 to f7; the last key holds after.
  const RunResult run =
      RenderDemo("tint", {"--plugin", QOR_STUB_PLUGIN_PATH, "--key", "Tint=Red@f1", "--key",
                          "Tint=Deep Green@f3", "--key", "Tint=0@f7"});
  ASSERT_EQ(run.code, 0) << Describe(run);
  EXPECT_NE(run.out.find("animated   Tint, 3 key(s), stepped"), std::string::npos) << run.out;
  for (int n = 0; n < kFrames; ++n) {
    const Image frame = Frame("tint", n);
    ASSERT_FALSE(frame.empty());
    const bool green = n >= 3 && n < 7;
    EXPECT_EQ(frame.rgba[0], green ? 0.0f : 1.0f) << "frame " << n;
    EXPECT_NEAR(frame.rgba[1], green ? 0.5f : 0.0f, 1.0f / 255) << "frame " << n;
  }
}

TEST_F(RenderAnimation, BadKeysExitWithUsageNamingTheKeyBeforeAnyOutput) {
  std::ofstream(Path("late.preset")) << "# keys\nDebris = 0 @ 0\nDebris = 1 @ later\n";
  std::ofstream(Path("twice.preset")) << "Debris = 0 @ 1\nDebris = 1 @ f30\n";
  std::ofstream(Path("mixed.preset")) << "Debris = 0.5\nDebris = 1 @ 2\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"time that does not parse", {"--key", "Debris=1@soon"},
       "--key Debris=1@soon: \"soon\" is not a time"},
      {"negative time", {"--key", "Debris=1@-2"}, "--key Debris=1@-2: \"-2\" is not a time"},
      {"frame that is not whole", {"--key", "Debris=1@f2.5"}, "\"f2.5\" is not a time"},
      {"no time", {"--key", "Debris=1"}, "--key Debris=1: expected NAME=VALUE@TIME"},
      {"unknown name", {"--key", "Debirs=1@2"},
       "--key Debirs=1@2: the plug-in has no parameter \"Debirs\""},
      {"unknown label", {"--key", "Material=Spark@1"},
       "--key Material=Spark@1: \"Spark\" is not an option of Material"},
      {"value not a number", {"--key", "Grid=wide@1"}, "--key Grid=wide@1: Grid takes a number"},
      {"two keys at one time", {"--key", "Debris=0@1", "--key", "Debris=1@f30"},
       "--key Debris=1@f30: Debris already has a key at 1 s"},
      {"set and keyed", {"--set", "Debris=0.5", "--key", "Debris=1@2"},
       "--key Debris=1@2: Debris is also set to a constant (--set Debris=0.5)"},
      {"preset time that does not parse", {"--preset", Path("late.preset")},
       "late.preset:3: \"later\" is not a time"},
      {"preset keys at one time", {"--preset", Path("twice.preset")},
       "twice.preset:2 Debris=1@f30: Debris already has a key at 1 s"},
      {"preset set and keyed", {"--preset", Path("mixed.preset")},
       "mixed.preset:2 Debris=1@2: Debris is also set to a constant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = RenderDemo("bad", c.args);
    EXPECT_EQ(run.code, 1) << Describe(run);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Path("bad"))) << "an output folder was made";
  }
}

}  // namespace
