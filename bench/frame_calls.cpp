// qor_frame_calls: steady frame calls of the module for valgrind --tool=callgrind,
// read by bench/callgrind_plugin_cost.py (instructions, allocations, lookups).

// Warm-up frames run uninstrumented; only the steady frame calls (code 17)
// are collected, so two runs with different N give the cost per frame call.
// --set NAME=VALUE sets parameters (e.g. debris on); --walk feeds the walking
// performer, a new picture before every call, so the body moves and debris
// breaks off.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <valgrind/callgrind.h>

#include "bench_support.h"
#include "ffgl_host/host.h"
#include "media/image.h"
#include "render/demo_performer.h"

namespace {

constexpr const char* kProgram = "qor_frame_calls";

bool ParseSize(const char* text, int* w, int* h) {
  return std::sscanf(text, "%dx%d", w, h) == 2 && *w > 0 && *h > 0;
}

// "NAME=VALUE" of --set.
bool ParseSetting(const char* text, std::pair<std::string, float>* out) {
  const char* equals = std::strchr(text, '=');
  if (equals == nullptr || equals == text) return false;
  char* end = nullptr;
  const float value = std::strtof(equals + 1, &end);
  if (end == equals + 1 || *end != '\0') return false;
  *out = {std::string(text, equals), value};
  return true;
}

// GL entry points that look a name up in a program. GL entry points are code
// without symbols (Mesa's dispatch stubs sit in anonymous memory), so
// callgrind names them by address; the module calls the same GLEW pointers
// the driver sees, so the entry file says where each one points.
struct NamedEntry {
  const char* name;
  const void* entry;
};

void WriteEntryFile(const std::string& path) {
  const NamedEntry entries[] = {
      {"glGetUniformLocation", reinterpret_cast<const void*>(glGetUniformLocation)},
      {"glGetAttribLocation", reinterpret_cast<const void*>(glGetAttribLocation)},
      {"glGetUniformBlockIndex", reinterpret_cast<const void*>(glGetUniformBlockIndex)},
      {"glGetUniformIndices", reinterpret_cast<const void*>(glGetUniformIndices)},
      {"glGetFragDataLocation", reinterpret_cast<const void*>(glGetFragDataLocation)},
      {"glGetProgramResourceIndex", reinterpret_cast<const void*>(glGetProgramResourceIndex)},
      {"glGetProgramResourceLocation", reinterpret_cast<const void*>(glGetProgramResourceLocation)},
      {"glGetSubroutineUniformLocation", reinterpret_cast<const void*>(glGetSubroutineUniformLocation)},
      {"glGetSubroutineIndex", reinterpret_cast<const void*>(glGetSubroutineIndex)},
  };
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return;
  for (const NamedEntry& e : entries) {
    if (e.entry == nullptr) continue;
    Dl_info info{};
    const bool named = dladdr(e.entry, &info) != 0 && info.dli_fname != nullptr;
    const unsigned long long absolute = reinterpret_cast<unsigned long long>(e.entry);
    const unsigned long long offset =
        named ? absolute - reinterpret_cast<unsigned long long>(info.dli_fbase) : absolute;
    std::fprintf(f, "%s 0x%016llx 0x%016llx %s\n", e.name, absolute, offset, named ? info.dli_fname : "???");
  }
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  int steady = 50;
  int warmUp = 20;
  int width = 256, height = 144;
  bool verbose = false;  // seconds per warm-up frame, to see where valgrind spends its time
  bool walk = false;
  std::vector<std::pair<std::string, float>> settings;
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
    } else if (std::strcmp(argv[i], "--walk") == 0) {
      walk = true;
    } else if (std::strcmp(argv[i], "--set") == 0 && hasValue) {
      std::pair<std::string, float> setting;
      if (!ParseSetting(argv[++i], &setting)) {
        std::fprintf(stderr, "%s: --set wants NAME=VALUE, not %s\n", kProgram, argv[i]);
        return 1;
      }
      settings.push_back(setting);
    } else if (std::strcmp(argv[i], "--plugin") == 0 && hasValue) {
      plugin = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: %s [--frames N] [--warm-up N] [--size WxH] [--set NAME=VALUE]... [--walk]\n"
                   "          [--plugin PATH] [--entry-file PATH] [--verbose]\n",
                   kProgram);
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
  for (const auto& setting : settings) {
    if (!host.SetParameter(setting.first, setting.second)) {
      std::fprintf(stderr, "%s: %s\n", kProgram, host.lastError().c_str());
      return 4;
    }
  }
  if (!host.UploadInput(qor::host::RenderDemoPerformer(1.0, width, height))) return 5;

  double time = 1.0;
  auto advance = [&] {
    time += 1.0 / 60.0;
    const double bars = time * 120.0 / 60.0 / 4.0;
    host.SetTime(time);
    host.SetBeat(120.0f, static_cast<float>(bars - std::floor(bars)));
    // From 0.2 s of the performer's walk on: it keeps walking through the
    // warm-up and a run of 50 steady calls at 60 frames a second.
    if (walk) host.UploadInput(qor::host::RenderDemoPerformer(time - 0.8, width, height));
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

  if (!entryFile.empty()) WriteEntryFile(entryFile);

  host.DeInstantiate();
  host.Deinitialise();
  std::string set;
  for (const auto& setting : settings) set += qorbench::Format(" %s=%g", setting.first.c_str(), setting.second);
  std::printf("%s: %dx%d, %d warm-up and %d steady frame calls, %d failed%s%s\n", kProgram, width, height, warmUp,
              steady, failures, walk ? ", walking performer" : "", set.empty() ? "" : ("," + set).c_str());
  return failures == 0 ? 0 : 7;
}
