// The terminal progress line of qor_render (see render_progress.h).
#include "render/render_progress.h"

#include <cmath>
#include <cstdio>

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

RenderProgress::RenderProgress(long long total, bool enabled)
    : total_(total),
      enabled_(enabled),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_) {}

double RenderProgress::elapsedSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void RenderProgress::Update(long long done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  const bool last = total_ >= 0 && done >= total_;
  if (drawn_ && !last && now - lastDraw_ < std::chrono::milliseconds(200)) return;
  lastDraw_ = now;
  const double elapsed = elapsedSeconds();
  const double fps = elapsed > 0 ? done / elapsed : 0.0;
  char line[160];
  if (total_ >= 0) {
    // The total may be an estimate from the input's duration.
    const double left = fps > 0 && done < total_ ? (total_ - done) / fps : 0.0;
    std::snprintf(line, sizeof(line), "frame %lld of %lld  %.1f fps  %s left", done, total_, fps,
                  ClockText(left).c_str());
  } else {
    std::snprintf(line, sizeof(line), "frame %lld  %.1f fps", done, fps);
  }
  // \r and a clear to the end of the line redraw in place.
  std::fprintf(stderr, "\r%s\033[K", line);
  std::fflush(stderr);
  drawn_ = true;
}

void RenderProgress::Finish() {
  if (!enabled_ || !drawn_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace qor::host
