// qor_frame_calls: steady frame calls of the module for valgrind --tool=callgrind,
// read by bench/callgrind_plugin_cost.py (instructions, allocations, lookups).

// Warm-up frames run uninstrumented; only the steady frame calls (code 17)
// are collected, so two runs with different N give the cost per frame call.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <dlfcn.h>
#include <valgrind/callgrind.h>

#include "bench_support.h"
#include "demo_performer.h"
#include "host.h"
#include "image.h"

namespace {

constexpr const char* kProgram = "qor_frame_calls";

bool ParseSize(const char* text, int* w, int* h) {
  return std::sscanf(text, "%dx%d", w, h) == 2 && *w > 0 && *h > 0;
}

}  // namespace

int main(int argc, char** argv) {
  int steady = 50;
  int warmUp = 20;
  int width = 256, height = 144;
  bool verbose = false;  // seconds per warm-up frame, to see where valgrind spends its time
  std::string plugin = QOR_PLUGIN_PATH;
  std::string entryFile;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--frames") == 0 && hasValue) {
      steady = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--warm-up") == 0 && hasValue) {
      warmUp = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--size") == 0 && hasValue && ParseSize(argv[i + 1], &width, &height)) {
      ++i;
    } else if (std::strcmp(argv[i], "--entry-file") == 0 && hasValue) {
      entryFile = argv[++i];
    } else if (std::strcmp(argv[i], "--verbose") == 0) {
      verbose = true;
    } else if (std::strcmp(argv[i], "--plugin") == 0 && hasValue) {
      plugin = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--frames N] [--warm-up N] [--size WxH] [--plugin PATH] [--entry-file PATH] [--verbose]\n", kProgram);
      return 1;
    }
  }

  qorbench::SelectHostTimeClock();
  unsetenv("FX_PASS_TIMES");  // its queries would be counted as frame work
  auto context = qorbench::MakeContextOrDie(kProgram);
  auto module = qorbench::LoadModuleOrDie(kProgram, plugin);
  qor::host::HeadlessHost host(*module);
  if (!host.Initialise() || !host.Instantiate(width, height)) {
    std::fprintf(stderr, "%s: cannot instantiate: %s\n", kProgram, host.lastError().c_str());
    return 4;
  }
  // The contract scan is host code; it would only slow valgrind down.
  host.SetContractChecks(false);
  if (!host.UploadInput(qor::host::RenderDemoPerformer(1.0, width, height))) return 5;

  double time = 1.0;
  auto advance = [&] {
    time += 1.0 / 60.0;
    const double bars = time * 120.0 / 60.0 / 4.0;
    host.SetTime(time);
    host.SetBeat(120.0f, static_cast<float>(bars - std::floor(bars)));
  };
  for (int i = 0; i < warmUp; ++i) {
    const double start = qorbench::NowSeconds();
    advance();
    if (!host.ProcessFrame()) return 6;
    glFinish();
    if (verbose) std::fprintf(stderr, "%s: warm-up frame %d: %.2f s\n", kProgram, i, qorbench::NowSeconds() - start);
  }
  glFinish();

  // Run with --instr-atstart=no --collect-atstart=no: set-up and warm-up go
  // uninstrumented (fast), and only the frame calls themselves are collected,
  // not the host's time and beat calls around them.
  CALLGRIND_START_INSTRUMENTATION;
  int failures = 0;
  for (int i = 0; i < steady; ++i) {
    advance();
    CALLGRIND_TOGGLE_COLLECT;
    const bool ok = host.ProcessFrame();
    CALLGRIND_TOGGLE_COLLECT;
    if (!ok) ++failures;
  }
  glFinish();
  // One lookup and two allocations of the driver's own, collected like a
  // frame, so the analysis can check that it recognises such calls at all
  // (the same calls in every run, so they cancel out of per-frame figures).
  // Called through volatile pointers so the compiler cannot drop them.
  void* (*volatile allocate)(std::size_t) = std::malloc;
  void* (*volatile allocateNew)(std::size_t) = ::operator new;
  CALLGRIND_TOGGLE_COLLECT;
  glGetUniformLocation(0, "qor_calibration");
  void* fromMalloc = allocate(16);
  void* fromNew = allocateNew(16);
  CALLGRIND_TOGGLE_COLLECT;
  std::free(fromMalloc);
  ::operator delete(fromNew);
  glGetError();  // program 0 is refused; the error is expected
  CALLGRIND_STOP_INSTRUMENTATION;

  // GL entry points are code without symbols (Mesa's dispatch stubs sit in
  // anonymous memory), so callgrind names them by address. The module calls
  // the same GLEW pointer the driver sees; write where it points.
  if (!entryFile.empty()) {
    const void* entry = reinterpret_cast<const void*>(glGetUniformLocation);
    Dl_info info{};
    const bool named = dladdr(entry, &info) != 0 && info.dli_fname != nullptr;
    const unsigned long long absolute = reinterpret_cast<unsigned long long>(entry);
    const unsigned long long offset =
        named ? absolute - reinterpret_cast<unsigned long long>(info.dli_fbase) : absolute;
    if (FILE* f = std::fopen(entryFile.c_str(), "w")) {
      std::fprintf(f, "glGetUniformLocation 0x%016llx 0x%016llx %s\n", absolute, offset,
                   named ? info.dli_fname : "???");
      std::fclose(f);
    }
  }

  host.DeInstantiate();
  host.Deinitialise();
  std::printf("%s: %dx%d, %d warm-up and %d steady frame calls, %d failed\n", kProgram, width, height, warmUp,
              steady, failures);
  return failures == 0 ? 0 : 7;
}
