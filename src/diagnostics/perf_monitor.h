// The performance monitor: when FX_PERF or a "perf_on" marker switches it
// on, measures each frame call's CPU time and its GL work's GPU time and
// appends one line of statistics to "perf.log" every 5 seconds.
#pragma once

#include <ctime>
#include <string>

#include "diagnostics/perf_line.h"
#include "kit/gl.h"

namespace qor::diagnostics {

// The clocks the monitor reads; tests put in their own.
struct PerfClock {
  double (*monotonicSeconds)();
  std::time_t (*calendarTime)();
};
// Null restores the system clocks.
void SetPerfClock(const PerfClock* clock);

class PerfMonitor {
 public:
  PerfMonitor() = default;
  PerfMonitor(const PerfMonitor&) = delete;
  PerfMonitor& operator=(const PerfMonitor&) = delete;

  // At the start of a frame, before its first pass. While off: one clock
  // read and a comparison, no GL call.
  void FrameStart();
  // After the frame's last pass, with the viewport it drew and its render
  // scale. While off: one flag test.
  void FrameEnd(int width, int height, float renderScale) {
    if (frameOpen_) FrameEndMeasured(width, height, renderScale);
  }
  // With the GL context's other resources: deletes the queries.
  void ReleaseGL();

  bool Enabled() const { return enabled_; }
  const std::string& Folder() const { return folder_; }
  // The GPU timestamp queries (all 0 until the first measured frame).
  const GLuint* Queries() const { return queries_; }
  bool QueriesCreated() const { return created_; }

 private:
  static constexpr int kSlots = 4;  // frames in flight

  void Check(double now);
  void PollQueries();
  void FrameEndMeasured(int width, int height, float renderScale);
  void WriteLine(double now, int width, int height, float renderScale);

  bool enabled_ = false;
  // Set by a measured frame start, so an end without its start is ignored.
  bool frameOpen_ = false;
  bool startIssued_ = false;
  std::string folder_;
  std::string logPath_;
  double nextCheck_ = 0.0;
  double frameStart_ = 0.0;
  PerfWindow window_;
  // Slot s uses queries_[2s] (start) and queries_[2s + 1] (end).
  GLuint queries_[2 * kSlots] = {};
  bool pending_[kSlots] = {};
  int slot_ = 0;
  bool created_ = false;
};

}  // namespace qor::diagnostics
