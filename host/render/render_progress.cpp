// The progress lines of qor_render (see render_progress.h).
#include "render/render_progress.h"

#include <algorithm>
#include <cmath>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qor::host {

bool StandardErrorIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

ProgressStyle ChooseProgressStyle(bool quiet) {
  if (quiet) return ProgressStyle::kOff;
  return StandardErrorIsTerminal() ? ProgressStyle::kTerminal : ProgressStyle::kLines;
}

std::string ClockText(double seconds) {
  const long long total = std::isfinite(seconds) && seconds > 0 ? std::llround(seconds) : 0;
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(text, sizeof(text), "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

RenderProgress::RenderProgress(long long total, ProgressStyle style, double quietSeconds,
                               std::FILE* to)
    : total_(total),
      style_(style),
      quietSeconds_(quietSeconds),
      to_(to),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

double RenderProgress::elapsedSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void RenderProgress::Update(long long done, double fraction) {
  if (style_ == ProgressStyle::kOff) return;
  if (fraction < 0 && total_ > 0) fraction = static_cast<double>(done) / total_;
  fraction = std::min(fraction, 1.0);
  const double elapsed = elapsedSeconds();
  if (style_ == ProgressStyle::kTerminal) {
    DrawTerminal(done, elapsed, fraction);
    return;
  }
  if (elapsed < quietSeconds_) return;
  if (fraction >= 0) {
    // The tenths passed; the last one is the summary's to report.
    const int step = static_cast<int>(std::floor(fraction * 10.0));
    if (step > linesStep_ && step < 10) {
      linesStep_ = step;
      WriteLine(done, elapsed, fraction);
    }
  } else if (elapsed >= nextLineAt_) {
    nextLineAt_ = elapsed + 10.0;
    WriteLine(done, elapsed, fraction);
  }
}

void RenderProgress::WriteLine(long long done, double elapsed, double fraction) {
  const double fps = elapsed > 0 ? done / elapsed : 0.0;
  if (fraction > 0) {
    const double left = elapsed * (1.0 - fraction) / fraction;
    std::fprintf(to_, "qor_render: %3d %%, frame %lld, %.1f fps, %s left\n",
                 static_cast<int>(std::floor(fraction * 100.0)), done, fps,
                 ClockText(left).c_str());
  } else {
    std::fprintf(to_, "qor_render: frame %lld, %.1f fps, %s so far\n", done, fps,
                 ClockText(elapsed).c_str());
  }
  std::fflush(to_);
}

void RenderProgress::DrawTerminal(long long done, double elapsed, double fraction) {
  const auto now = std::chrono::steady_clock::now();
  const bool last = fraction >= 1.0;
  if (drawn_ && !last && now - lastDraw_ < std::chrono::milliseconds(200)) return;
  lastDraw_ = now;
  const double fps = elapsed > 0 ? done / elapsed : 0.0;
  char line[160];
  if (total_ >= 0 && fraction >= 0 && total_ < (1LL << 40)) {
    // The total may be an estimate from the input's duration.
    const double left = fraction > 0 && fraction < 1 ? elapsed * (1.0 - fraction) / fraction : 0.0;
    std::snprintf(line, sizeof(line), "frame %lld of %lld  %.1f fps  %s left", done, total_, fps,
                  ClockText(left).c_str());
  } else if (fraction >= 0) {
    const double left = fraction > 0 && fraction < 1 ? elapsed * (1.0 - fraction) / fraction : 0.0;
    std::snprintf(line, sizeof(line), "frame %lld  %.1f fps  %s left", done, fps,
                  ClockText(left).c_str());
  } else {
    std::snprintf(line, sizeof(line), "frame %lld  %.1f fps", done, fps);
  }
  // \r and a clear to the end of the line redraw in place.
  std::fprintf(to_, "\r%s\033[K", line);
  std::fflush(to_);
  drawn_ = true;
}

void RenderProgress::Finish() {
  if (style_ != ProgressStyle::kTerminal || !drawn_) return;
  std::fprintf(to_, "\r\033[K");
  std::fflush(to_);
  drawn_ = false;
}

}  // namespace qor::host
