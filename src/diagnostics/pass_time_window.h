// The pass timer's averages: each group's GPU milliseconds summed over a
// window of 30 completed frames, written as one "passes ms:" line, then
// started afresh, so that every line averages its own 30 frames only.
#pragma once

#include <cstddef>

namespace qor::diagnostics {

constexpr int kPassGroupCount = 8;

class PassTimeWindow {
 public:
  static constexpr int kFrames = 30;

  // Adds a finished group's time to the running window; other groups are ignored.
  void Add(int group, double ms);
  // Counts one completed frame. When it closes the window: writes the line
  // (each group's sum divided by 30, newline at the end) into `line`,
  // clears the sums for the next window and returns true.
  bool EndFrame(char* line, size_t size);

 private:
  double sumMs_[kPassGroupCount] = {};
  int frames_ = 0;
};

}  // namespace qor::diagnostics
