// The performance monitor (see perf_monitor.h). Every failure is silent: a
// folder or file that is missing just means no line.
#include "diagnostics/perf_monitor.h"

#include <cstdio>

#include "diagnostics/perf_log_scan.h"
#include "diagnostics/user_folders.h"
#include "kit/platform.h"
#include "kit/registration.h"

namespace qor::diagnostics {
namespace {

double SystemMonotonicSeconds() { return static_cast<double>(qor::platform::MonotonicNanoseconds()) / 1e9; }

std::time_t SystemCalendarTime() { return std::time(nullptr); }

const PerfClock kSystemClock = {&SystemMonotonicSeconds, &SystemCalendarTime};
const PerfClock* gClock = &kSystemClock;

std::tm LocalTime(std::time_t t) {
  std::tm local{};
#if defined(_WIN32)
  if (localtime_s(&local, &t) != 0) local = std::tm{};
#else
  if (localtime_r(&t, &local) == nullptr) local = std::tm{};
#endif
  return local;
}

constexpr double kCheckSeconds = 3.0;

}  // namespace

void SetPerfClock(const PerfClock* clock) { gClock = clock != nullptr ? clock : &kSystemClock; }

void PerfMonitor::FrameStart() {
  // Only a measured start opens the frame: an earlier start whose end never
  // came must not let this frame's end count, or write, while logging is off.
  frameOpen_ = false;
  const double now = gClock->monotonicSeconds();
  if (now >= nextCheck_) {
    nextCheck_ = now + kCheckSeconds;
    Check(now);
    if (!enabled_) return;
  } else if (!enabled_) {
    return;
  }
  frameStart_ = now;
  frameOpen_ = true;
  if (!created_) {
    glGenQueries(2 * kSlots, queries_);
    created_ = true;
    for (bool& pending : pending_) pending = false;
  }
  PollQueries();
  // A slot still in flight from four frames ago leaves this frame unmeasured.
  startIssued_ = !pending_[slot_];
  if (startIssued_) glQueryCounter(queries_[2 * slot_], GL_TIMESTAMP);
}

void PerfMonitor::Check(double now) {
  const PerfScanResult& scan = PerfLogScan(now);
  folder_.assign(scan.folder);
  if (!scan.logEnabled) {
    enabled_ = false;
    return;
  }
  if (!enabled_) window_.Reset(now);
  enabled_ = true;
}

// Results are read only once available: the frame never waits for the GPU.
void PerfMonitor::PollQueries() {
  for (int s = 0; s < kSlots; ++s) {
    if (!pending_[s]) continue;
    GLint available = 0;
    glGetQueryObjectiv(queries_[2 * s + 1], GL_QUERY_RESULT_AVAILABLE, &available);
    if (available == 0) continue;
    GLuint64 start = 0, end = 0;
    glGetQueryObjectui64v(queries_[2 * s], GL_QUERY_RESULT, &start);
    glGetQueryObjectui64v(queries_[2 * s + 1], GL_QUERY_RESULT, &end);
    pending_[s] = false;
    if (end > start) window_.AddGpu(static_cast<double>(end - start) / 1000000.0);
  }
}

void PerfMonitor::FrameEndMeasured(int width, int height, float renderScale) {
  frameOpen_ = false;
  const double now = gClock->monotonicSeconds();
  if (startIssued_ && created_) {
    glQueryCounter(queries_[2 * slot_ + 1], GL_TIMESTAMP);
    pending_[slot_] = true;
    slot_ = (slot_ + 1) % kSlots;
  }
  startIssued_ = false;
  window_.AddCpu((now - frameStart_) * 1000.0);
  if (now >= window_.nextWrite) {
    WriteLine(now, width, height, renderScale);
    window_.Reset(now);
  }
}

void PerfMonitor::WriteLine(double now, int width, int height, float renderScale) {
  PerfLineContext context;
  context.localTime = LocalTime(gClock->calendarTime());
  const ffglkit::PluginRegistration* registration = ffglkit::gPluginRegistration;
  context.pluginName = registration != nullptr ? registration->info.PluginName : nullptr;
  context.width = width;
  context.height = height;
  context.renderScale = renderScale;
  context.now = now;
  char line[512];
  const char* text = line;
  size_t length = FormatPerfLine(line, sizeof(line), window_, context);
  std::string longLine;
  if (length == 0) {
    // Huge numbers make a longer line: formatted at its own length, since
    // a line is written whole or not at all.
    longLine.resize(PerfLineLength(window_, context) + 1);
    length = FormatPerfLine(&longLine[0], longLine.size(), window_, context);
    text = longLine.c_str();
  }
  if (length == 0) return;
  logPath_.assign(folder_).append("perf.log");
  std::FILE* file = OpenForAppend(logPath_);
  if (file == nullptr) return;
  std::fwrite(text, 1, length, file);
  std::fclose(file);
}

void PerfMonitor::ReleaseGL() {
  if (!created_) return;
  glDeleteQueries(2 * kSlots, queries_);
  for (GLuint& query : queries_) query = 0;
  for (bool& pending : pending_) pending = false;
  startIssued_ = false;
  created_ = false;
}

}  // namespace qor::diagnostics
