// qor_render's progress while it renders: on a terminal one line that
// updates in place (frame n of N, frames per second, time left); in a log or
// pipe a line per tenth of the run once it has taken a few seconds, so short
// runs print only their summary.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace qor::host {

bool StandardErrorIsTerminal();

enum class ProgressStyle {
  kOff,
  kTerminal,  // one line redrawn in place
  kLines,     // a line per 10 % (every 10 s when the total is unknown)
};

// kOff when quiet, else by whether standard error is a terminal.
ProgressStyle ChooseProgressStyle(bool quiet);

class RenderProgress {
 public:
  // total: frames expected, -1 when unknown. Lines start after quietSeconds.
  RenderProgress(long long total, ProgressStyle style, double quietSeconds = 3.0,
                 std::FILE* to = stderr);
  // After each frame. fraction: how much of the run is done, when the
  // caller knows better than done / total (a run held open for a time).
  void Update(long long done, double fraction = -1.0);
  // Clears a terminal line so the summary starts on a clean one.
  void Finish();
  double elapsedSeconds() const;

 private:
  void DrawTerminal(long long done, double elapsed, double fraction);
  void WriteLine(long long done, double elapsed, double fraction);

  long long total_;
  ProgressStyle style_;
  double quietSeconds_;
  std::FILE* to_;
  bool drawn_ = false;
  int linesStep_ = 0;       // the last tenth a line was written for
  double nextLineAt_ = 10;  // unknown totals: seconds of the next line
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

// "1:05" or "1:02:03".
std::string ClockText(double seconds);

}  // namespace qor::host
