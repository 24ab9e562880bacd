// The pass timer inside real frames.
#include <gtest/gtest.h>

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

// Through the real timer: a line every 30 completed frames, past the first
// one too, each with the eight groups; the main pass always takes some time.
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
  for (int i = 0; i < 60 && ok; ++i) {
    runner.SetTime(++frame / 30.0);
    ok = runner.Frame();
  }
  const std::vector<std::vector<double>> lines = PassLines(testing::internal::GetCapturedStderr());
  ASSERT_TRUE(ok);
  ASSERT_EQ(lines.size(), 2u);
  for (const std::vector<double>& row : lines) {
    ASSERT_EQ(row.size(), 8u);
    EXPECT_GT(row[kGroupMain], 0.0);
  }
}
