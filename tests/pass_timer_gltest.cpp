// The pass timer inside real frames: the frame driver's markers come in the
// frame's order, the finishing groups too, the blit of a scaled image before
// the debris passes, whichever of the two runs; debris's work asked for by
// the main pass (its first frame's builds) is timed as debris; and the lines'
// figures are milliseconds, within the frames' own time.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/pass_timer.h"
#include "gl_support.h"
#include "plugin/imag_gridskin.h"

using namespace qor::diagnostics;
using qortest::EffectRunner;

namespace {

// "Render_Scale" and "Material" option indices.
constexpr float kFullScale = 1.0f, kHalfScale = 3.0f;
constexpr float kNone = 0.0f, kSparks = 9.0f;

// The "passes ms:" lines of captured output, each with its eight values in
// group order; a line that does not parse gives an empty row.
std::vector<std::vector<double>> PassLines(const std::string& text) {
  static const char* const names[] = {"stab", "fields", "hist", "pre", "state", "main", "blit", "debris"};
  std::vector<std::vector<double>> rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("passes ms:", 0) != 0) continue;
    std::istringstream fields(line.substr(10));
    std::vector<double> row;
    for (const char* name : names) {
      std::string label;
      double value = 0.0;
      if (!(fields >> label >> value) || label != name) break;
      row.push_back(value);
    }
    if (row.size() != 8) row.clear();
    rows.push_back(row);
  }
  return rows;
}

// Switched on for one test, and off again however it ends.
struct PassTimerOn {
  PassTimerOn() { PassTimerForceEnabled(true); }
  ~PassTimerOn() { PassTimerForceEnabled(false); }
};

}  // namespace

TEST(PassTimer, MarkersComeInTheFramesOrder) {
  qortest::Context();
  PassTimerOn timer;
  const std::vector<int> frameOrder = {kGroupStab, kGroupFields, kGroupHist, kGroupPre,
                                       kGroupState, kGroupMain, kGroupBlit, kGroupDebris};
  // With debris, its target and programs (built on the first frame) are
  // asked for inside "main" and timed as debris.
  const std::vector<int> debrisFrameOrder = {kGroupStab,  kGroupFields, kGroupHist, kGroupPre,  kGroupState,
                                             kGroupMain,  kGroupDebris, kGroupMain, kGroupBlit, kGroupDebris};
  const struct {
    const char* name;
    float scale, material;
  } cases[] = {
      {"straight into the host's framebuffer", kFullScale, kNone},
      {"a scaled image and its blit", kHalfScale, kNone},
      {"debris", kFullScale, kSparks},
      {"debris at a reduced scale", kHalfScale, kSparks},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EffectRunner runner(std::make_unique<IMAG_GridSkin>(), 96, 54);
    ASSERT_TRUE(runner.ok());
    ASSERT_TRUE(runner.SetParam("Render_Scale", c.scale));
    ASSERT_TRUE(runner.SetParam("Material", c.material));
    ASSERT_TRUE(runner.SetParam("Debris", c.material != kNone ? 1.0f : 0.0f));
    runner.Upload(qor::host::RenderDemoPerformer(1.0, 96, 54));
    for (int frame = 1; frame <= 2; ++frame) {
      runner.SetTime(frame / 30.0);
      ASSERT_TRUE(runner.Frame());
      int groups[16] = {};
      const int count = PassTimerLastFrameMarkers(groups, 16);
      ASSERT_LE(count, 16);
      EXPECT_EQ(std::vector<int>(groups, groups + count), c.material != kNone ? debrisFrameOrder : frameOrder)
          << "frame " << frame;
    }
  }
}

// Through the real timer: a line every 30 completed frames, past the first
// one too, each with the eight groups; the main pass always takes some time,
// and no group more than the wall time of the frames around it (each of its
// timers runs inside one frame; the groups' sum can exceed it on a driver
// whose timers overlap).
TEST(PassTimer, PrintsALineEveryThirtyFrames) {
  qortest::Context();
  PassTimerOn timer;
  EffectRunner runner(std::make_unique<IMAG_GridSkin>(), 96, 54);
  ASSERT_TRUE(runner.ok());
  runner.Upload(qor::host::RenderDemoPerformer(1.0, 96, 54));
  int frame = 0;
  bool ok = true;
  // Frames of earlier tests in this process count too: run up to a line first.
  bool aligned = false;
  for (int i = 0; i < 30 && ok && !aligned; ++i) {
    testing::internal::CaptureStderr();
    runner.SetTime(++frame / 30.0);
    ok = runner.Frame();
    aligned = !PassLines(testing::internal::GetCapturedStderr()).empty();
  }
  ASSERT_TRUE(ok && aligned);
  testing::internal::CaptureStderr();
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 60 && ok; ++i) {
    runner.SetTime(++frame / 30.0);
    ok = runner.Frame();
  }
  const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  const std::vector<std::vector<double>> lines = PassLines(testing::internal::GetCapturedStderr());
  ASSERT_TRUE(ok);
  ASSERT_EQ(lines.size(), 2u);
  for (const std::vector<double>& row : lines) {
    ASSERT_EQ(row.size(), 8u);
    EXPECT_GT(row[kGroupMain], 0.0);
    // A line holds per-frame averages over 30 of the 60 frames timed here.
    for (size_t g = 0; g < row.size(); ++g) {
      EXPECT_LE(30.0 * row[g], wallMs) << "group " << g << " took " << 30.0 * row[g] << " ms in " << wallMs
                                       << " ms of frames";
    }
  }
}
