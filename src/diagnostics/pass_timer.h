// Developer switch FX_PASS_TIMES: GPU time per group of passes, averaged
// over 30 frame calls and printed as one "passes ms:" line on stderr.
#pragma once

#include "diagnostics/pass_time_window.h"

namespace qor::diagnostics {

// In the frame's order; each marker starts its group's timer.
enum PassGroup { kGroupStab, kGroupFields, kGroupHist, kGroupPre, kGroupState, kGroupMain, kGroupBlit, kGroupDebris };

// Closes the running group's timer and opens group g's; the running group
// itself goes on. A group marked again in a frame adds to its time. One
// flag test when the switch is off.
void PassTimerMarker(int group);

// Group g's work inside another group's stretch (a component's first-frame
// builds asked for by the main pass): timed under g, after which the group
// that ran before goes on.
class PassTimerInterlude {
 public:
  explicit PassTimerInterlude(int group);
  ~PassTimerInterlude();
  PassTimerInterlude(const PassTimerInterlude&) = delete;
  PassTimerInterlude& operator=(const PassTimerInterlude&) = delete;

 private:
  int resume_;
};
// Reads the finished timers at the end of a completed frame and prints the
// averages every 30 frames.
void PassTimerCollect();

bool PassTimerEnabled();
// For tests and benchmarks: switch on or off regardless of the environment.
void PassTimerForceEnabled(bool enabled);
// For tests: the groups the last completed timed frame marked, in the order
// of its markers (at most `capacity` of them); returns how many it marked.
int PassTimerLastFrameMarkers(int* groups, int capacity);

}  // namespace qor::diagnostics
