// The performance log's line (see perf_line.h).
#include "diagnostics/perf_line.h"

#include <algorithm>
#include <cstdio>

namespace qor::diagnostics {

void PerfWindow::Reset(double now) {
  frames = 0;
  gpuSamples = 0;
  cpuTotal = cpuMax = gpuTotal = gpuMax = 0.0;
  start = now;
  nextWrite = now + 5.0;
}

void PerfWindow::AddCpu(double ms) {
  ++frames;
  cpuTotal += ms;
  cpuMax = std::max(cpuMax, ms);
}

void PerfWindow::AddGpu(double ms) {
  ++gpuSamples;
  gpuTotal += ms;
  gpuMax = std::max(gpuMax, ms);
}

namespace {

// The line into out (which may be null when size is 0); snprintf's count.
int PrintPerfLine(char* out, size_t size, const PerfWindow& window, const PerfLineContext& context) {
  char stamp[32];
  if (std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &context.localTime) == 0) stamp[0] = '\0';
  // The registration's name field is not terminated when all 16 bytes are used.
  char name[17] = {};
  if (context.pluginName != nullptr) {
    for (int i = 0; i < 16 && context.pluginName[i] != '\0'; ++i) name[i] = context.pluginName[i];
  }
  const double elapsed = std::max(context.now - window.start, 0.001);
  const float percent = context.renderScale * 100.0f;
  const double gpuAverage = window.gpuSamples > 0 ? window.gpuTotal / window.gpuSamples : -1.0;
  const double cpuAverage = window.cpuTotal / (window.frames > 0 ? window.frames : 1);
  return std::snprintf(out, size,
                       "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms "
                       "(max %5.2f)\n",
                       stamp, name, context.width, context.height, static_cast<double>(percent),
                       window.frames / elapsed, gpuAverage, window.gpuMax, cpuAverage, window.cpuMax);
}

}  // namespace

size_t FormatPerfLine(char* out, size_t size, const PerfWindow& window, const PerfLineContext& context) {
  if (out == nullptr || size == 0) return 0;
  const int n = PrintPerfLine(out, size, window, context);
  if (n <= 0 || static_cast<size_t>(n) >= size) return 0;
  return static_cast<size_t>(n);
}

size_t PerfLineLength(const PerfWindow& window, const PerfLineContext& context) {
  const int n = PrintPerfLine(nullptr, 0, window, context);
  return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace qor::diagnostics
