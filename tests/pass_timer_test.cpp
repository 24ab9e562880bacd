// The pass timer's 30-frame windows: one "passes ms:" line per window, each
// averaging that window's frames only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/pass_timer.h"

using namespace qor::diagnostics;

TEST(PassTimeWindow, EveryLineAveragesItsOwnThirtyFrames) {
  // Per frame: "fields" and "main" change from window to window, "blit"
  // runs in the second window only, "debris" in none.
  const struct {
    double fields, main, blit;
  } windows[] = {{31.5, 10.0, 0.0}, {31.75, 20.0, 1.5}, {2.0, 30.0, 0.0}};
  PassTimeWindow window;
  std::vector<std::string> lines;
  for (int frame = 0; frame < 90; ++frame) {
    const auto& w = windows[frame / 30];
    window.Add(kGroupFields, w.fields);
    window.Add(kGroupMain, w.main);
    if (w.blit > 0.0) window.Add(kGroupBlit, w.blit);
    window.Add(-1, 1000.0);               // not a group
    window.Add(kPassGroupCount, 1000.0);  // not a group
    char line[192] = "";
    const bool closed = window.EndFrame(line, sizeof line);
    EXPECT_EQ(closed, frame % 30 == 29) << "frame " << frame;
    if (closed) lines.push_back(line);
  }
  const std::vector<std::string> expected = {
      "passes ms: stab 0.000 fields 31.500 hist 0.000 pre 0.000 state 0.000 main 10.000 blit 0.000 debris 0.000\n",
      "passes ms: stab 0.000 fields 31.750 hist 0.000 pre 0.000 state 0.000 main 20.000 blit 1.500 debris 0.000\n",
      "passes ms: stab 0.000 fields 2.000 hist 0.000 pre 0.000 state 0.000 main 30.000 blit 0.000 debris 0.000\n",
  };
  EXPECT_EQ(lines, expected);
}
