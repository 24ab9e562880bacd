// The performance log's statistics window and the one line it appends to
// "perf.log" every 5 seconds.
#pragma once

#include <cstddef>
#include <ctime>

namespace qor::diagnostics {

// Frame statistics since the window started; times in milliseconds.
struct PerfWindow {
  double start = 0.0;      // monotonic seconds
  double nextWrite = 0.0;  // monotonic seconds
  int frames = 0;
  double cpuTotal = 0.0, cpuMax = 0.0;
  int gpuSamples = 0;
  double gpuTotal = 0.0, gpuMax = 0.0;

  void Reset(double now);
  void AddCpu(double ms);
  void AddGpu(double ms);
};

// Everything one line shows besides the window.
struct PerfLineContext {
  std::tm localTime{};      // time of day of the write
  const char* pluginName = nullptr;  // at most 16 characters are used; may be null
  int width = 0, height = 0;
  float renderScale = 1.0f;
  double now = 0.0;         // monotonic seconds of the write
};

// Formats the line, line feed included, into out. Returns its length, or 0
// when it does not fit (nothing to write then).
size_t FormatPerfLine(char* out, size_t size, const PerfWindow& window, const PerfLineContext& context);
// The length of that line, line feed included, terminator not (0 when it
// cannot be formatted).
size_t PerfLineLength(const PerfWindow& window, const PerfLineContext& context);

}  // namespace qor::diagnostics
