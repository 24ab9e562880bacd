// The pass timer's 30-frame averages (see pass_time_window.h).
#include "diagnostics/pass_time_window.h"

#include <cstdio>

namespace qor::diagnostics {

void PassTimeWindow::Add(int group, double ms) {
  if (group >= 0 && group < kPassGroupCount) sumMs_[group] += ms;
}

bool PassTimeWindow::EndFrame(char* line, size_t size) {
  frames_ = (frames_ + 1) % kFrames;
  if (frames_ != 0) return false;
  const double* s = sumMs_;
  const double n = kFrames;
  if (line != nullptr && size > 0) {
    std::snprintf(line, size,
                  "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
                  s[0] / n, s[1] / n, s[2] / n, s[3] / n, s[4] / n, s[5] / n, s[6] / n, s[7] / n);
  }
  // The next line averages its own frames, not running totals.
  for (double& sum : sumMs_) sum = 0.0;
  return true;
}

}  // namespace qor::diagnostics
