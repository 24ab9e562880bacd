// The progress line qor_render keeps on a terminal while it renders: frame n
// of N, frames per second, time left. Silent when standard error is not a
// terminal, so logs and pipes get only the summary.
#pragma once

#include <chrono>
#include <string>

namespace qor::host {

bool StandardErrorIsTerminal();

class RenderProgress {
 public:
  // total: frames expected, -1 when unknown.
  RenderProgress(long long total, bool enabled);
  // After each frame; redraws at most a few times a second.
  void Update(long long done);
  // Clears the line so the summary starts on a clean one.
  void Finish();
  double elapsedSeconds() const;

 private:
  long long total_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

// "1:05" or "1:02:03".
std::string ClockText(double seconds);

}  // namespace qor::host
