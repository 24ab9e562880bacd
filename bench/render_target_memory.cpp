// qor_bench_memory: GPU memory one IMAG_GridSkin holds in render targets,
// read white-box in-process with motion reveal on, at 1080p and 4K.
#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "bench_support.h"
#include "performer_effect.h"

namespace {

constexpr const char* kProgram = "qor_bench_memory";

}  // namespace

int main() {
  qorbench::SelectHostTimeClock();
  auto context = qorbench::MakeContextOrDie(kProgram);
  struct Size {
    const char* label;
    int width, height;
  };
  const Size sizes[] = {{"1080p", 1920, 1080}, {"4K", 3840, 2160}};
  // Temporal passes make their targets over the first frames; by the fifth
  // every target of a steady frame exists.
  constexpr int kFrames = 6;
  std::printf("Render target memory of one instance (white-box RenderTargetBytes), Motion_Mode = 1, after %d frames\n",
              kFrames);
  double at1080 = -1;
  for (const Size& size : sizes) {
    qorbench::PerformerEffect runner(size.width, size.height);
    if (!runner.ok() || !runner.SetParameter("Motion_Mode", 1.0f)) {
      std::fprintf(stderr, "%s: cannot set up the effect at %dx%d\n", kProgram, size.width, size.height);
      return 4;
    }
    double afterFirst = 0;
    for (int i = 0; i < kFrames; ++i) {
      if (!runner.Frame()) {
        std::fprintf(stderr, "%s: frame %d failed at %dx%d\n", kProgram, i, size.width, size.height);
        return 5;
      }
      if (i == 0) afterFirst = runner.effect().RenderTargetBytes();
    }
    glFinish();
    const double bytes = runner.effect().RenderTargetBytes();
    if (size.width == 1920) at1080 = bytes;
    std::printf("  %-6s %4dx%-4d %8.1f MB (%.1f MiB); after the first frame %.1f MB\n", size.label, size.width,
                size.height, bytes / 1e6, bytes / (1024.0 * 1024.0), afterFirst / 1e6);
  }
  std::printf("  (the host framebuffer and input texture are the host's and not counted)\n\n");
  qorbench::GoalLine(at1080 >= 0 && at1080 <= 50e6, "render target memory, 1920x1080, Motion_Mode 1",
                     qorbench::Format("%.1f MB", at1080 / 1e6), "<= 50 MB");
  return 0;
}
