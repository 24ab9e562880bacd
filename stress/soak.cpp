// qor_soak: the built module driven through plugMain for a long show, to
// show that nothing grows while it plays.
//
// Frames mode (default): two instances on one context render alternately,
// every host frame, while all their parameters wander (options included,
// with NaN and infinities now and then), host time and tempo move, the
// input walks, and every scene the host framebuffers are resized and the
// render scale and debris material change. Cycles mode (--cycles N): N
// instantiate / frame / de-instantiate cycles.
//
// After every call: the GL state contract; after every frame: no NaN or
// infinite pixel.
//
// Growth. What the plug-in holds at a given moment depends on what it drew
// lately (a pool target kept from the last render scale, the reveal pair
// only while the reveal runs), so counts taken mid-show wander within a
// band. So every scene ends with a checkpoint: two frames on each instance
// with settings fixed by the scene (reduced scale without debris, then with
// it, the reveal on), after which every holder is in a state that depends
// on the scene's sizes alone. The first pass through all scenes is the
// warm-up: every size, render scale, material and option label is seen and
// every lazily built program made. After it, each checkpoint's GL object
// census must equal the same scene's one pass earlier, exactly, and resident
// memory at the checkpoints may not rise above the warm-up's highest by more
// than the slack (allocator noise, --rss-slack-mib). In cycles mode the
// census after every cycle must equal the one before the first, and memory
// is judged after the first tenth of the cycles by its trend: the
// least-squares line through the means of 12-cycle blocks may not rise by
// more than the slack from the first judged block to the last. A single
// cycle's figure is no measure of growth there (each instance's set-up
// compiles a different number of programs, so peaks wander by several MiB
// while the means fall); the peak is judged only against a wider slack
// (--rss-peak-slack-mib), for a burst no allocator noise explains. All
// instances gone, the census must equal the one taken before the first
// instantiation.
#include <GL/glew.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ffgl_host/gl_context.h"
#include "ffgl_host/gl_state_check.h"
#include "ffgl_host/host.h"
#include "ffgl_host/plugin_module.h"
#include "render/demo_performer.h"

namespace {

using qor::host::CountGLObjects;
using qor::host::FramebufferFormat;
using qor::host::GLObjectCensus;
using qor::host::HeadlessHost;
using qor::host::Image;
using qor::host::ParameterInfo;

struct Options {
  std::string plugin;
  long frames = 10000;
  long cycles = 0;  // > 0: cycles mode
  unsigned seed = 1;
  double rssSlackMiB = 4.0;
  double rssPeakSlackMiB = 16.0;  // cycles mode: one cycle above the warm-up's highest
  bool verbose = false;
};

void Usage() {
  std::printf(
      "usage: qor_soak [--plugin PATH] [--frames N | --cycles N] [--seed S]\n"
      "                [--rss-slack-mib M] [--rss-peak-slack-mib P] [--verbose]\n"
      "  --frames N   host frames, each rendering two instances in turn (default 10000)\n"
      "  --cycles N   instantiate / frame / de-instantiate cycles instead\n"
      "  --rss-slack-mib M  resident memory allowed above the warm-up figure (default 4);\n"
      "                     in cycles mode, the rise of the block means' trend line\n"
      "  --rss-peak-slack-mib P  cycles mode: one cycle above the warm-up's highest (default 16)\n"
      "Exit status: 0 flat and clean, 1 growth, NaN or contract break, 2 usage or set-up.\n");
}

bool ParseOptions(int argc, char** argv, Options* o) {
#ifdef QOR_DEFAULT_PLUGIN_PATH
  o->plugin = QOR_DEFAULT_PLUGIN_PATH;
#endif
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "qor_soak: %s needs a value\n", name);
        return nullptr;
      }
      return argv[++i];
    };
    auto number = [&](const char* name, long* out) {
      const char* text = next(name);
      if (!text) return false;
      char* end = nullptr;
      *out = std::strtol(text, &end, 10);
      if (*end || *out <= 0) {
        std::fprintf(stderr, "qor_soak: %s wants a positive whole number, not %s\n", name, text);
        return false;
      }
      return true;
    };
    if (arg == "--plugin") {
      const char* text = next("--plugin");
      if (!text) return false;
      o->plugin = text;
    } else if (arg == "--frames") {
      if (!number("--frames", &o->frames)) return false;
    } else if (arg == "--cycles") {
      if (!number("--cycles", &o->cycles)) return false;
    } else if (arg == "--seed") {
      long seed = 0;
      if (!number("--seed", &seed)) return false;
      o->seed = static_cast<unsigned>(seed);
    } else if (arg == "--rss-slack-mib") {
      const char* text = next("--rss-slack-mib");
      if (!text) return false;
      o->rssSlackMiB = std::atof(text);
    } else if (arg == "--rss-peak-slack-mib") {
      const char* text = next("--rss-peak-slack-mib");
      if (!text) return false;
      o->rssPeakSlackMiB = std::atof(text);
    } else if (arg == "--verbose") {
      o->verbose = true;
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      std::exit(0);
    } else {
      std::fprintf(stderr, "qor_soak: unknown argument %s\n", arg.c_str());
      return false;
    }
  }
  if (o->plugin.empty()) {
    std::fprintf(stderr, "qor_soak: no plug-in given (--plugin)\n");
    return false;
  }
  return true;
}

// Resident memory after the allocator has handed its free pages back, so
// the figure follows memory in use rather than what malloc keeps cached
// (which swings by tens of MiB as differently sized textures come and go).
double ResidentMiB() {
  malloc_trim(0);
  long pages = 0, resident = 0;
  if (FILE* file = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(file);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Everything that went wrong, counted, with the first few lines kept.
struct Faults {
  long contract = 0;
  long nonFinite = 0;
  long failedCalls = 0;
  std::vector<std::string> first;
  void Note(long* counter, const std::string& line) {
    ++*counter;
    if (first.size() < 12) first.push_back(line);
  }
  long total() const { return contract + nonFinite + failedCalls; }
};

// One effect slot of the soak's host and the walk of its parameters.
struct Slot {
  explicit Slot(qor::host::PluginModule& module) : host(module) {}
  HeadlessHost host;
  std::vector<float> walk;  // the walk's own position per parameter
  double time = 0.0;
  float bpm = 120.0f;
  float phase = 0.0f;
  Image input;
};

class Soak {
 public:
  Soak(qor::host::PluginModule& module, const Options& options)
      : module_(module), options_(options), random_(options.seed) {}

  // Each frame-call check: the contract, then finite pixels.
  void CheckFrame(HeadlessHost& host, const std::string& where, bool frameOk) {
    if (!frameOk) faults_.Note(&faults_.failedCalls, where + ": frame failed: " + host.lastError());
    for (const std::string& v : host.lastContractViolations()) {
      faults_.Note(&faults_.contract, where + ": " + v);
    }
    const Image out = host.ReadBack();
    for (size_t i = 0; i < out.rgba.size(); ++i) {
      if (!std::isfinite(out.rgba[i])) {
        faults_.Note(&faults_.nonFinite, where + ": non-finite value at pixel " + std::to_string(i / 4));
        break;
      }
    }
  }

  void CheckCall(HeadlessHost& host, const std::string& where, bool ok) {
    if (!ok) faults_.Note(&faults_.failedCalls, where + ": " + host.lastError());
    for (const std::string& v : host.lastContractViolations()) {
      faults_.Note(&faults_.contract, where + ": " + v);
    }
  }

  int RunFrames();
  int RunCycles();

 private:
  int Index(const char* name) const {
    for (const ParameterInfo& p : parameters_) {
      if (p.name == name) return static_cast<int>(p.index);
    }
    return -1;
  }

  // One step of every parameter: ranged ones walk at random, a fifth beyond
  // their range on either side; options take a label per scene (Material
  // and Render_Scale the scene's own) and jitter around it every frame.
  // Debris stays on, so the material is always at work.
  void Wander(Slot& slot, long scene, int material, int renderScale, long frame) {
    std::normal_distribution<float> step(0.0f, 1.0f);
    for (const ParameterInfo& p : parameters_) {
      const bool option = !p.optionLabels.empty();
      const float low = option ? -0.45f : p.min - 0.2f * (p.max - p.min);
      const float high = option ? static_cast<float>(p.optionLabels.size()) - 0.55f
                                : p.max + 0.2f * (p.max - p.min);
      float& v = slot.walk[p.index];
      v += step(random_) * 0.04f * std::max(high - low, 0.01f);
      if (v < low) v = 2 * low - v;
      if (v > high) v = 2 * high - v;
      v = std::min(std::max(v, low), high);
      float sent = v;
      if (option) {
        // Each scene its own label, so every pass visits every label of
        // every option; the value jitters around it every frame.
        const long labels = static_cast<long>(p.optionLabels.size());
        long label = (scene + p.index) % labels;
        if (static_cast<int>(p.index) == materialIndex_) label = material;
        if (static_cast<int>(p.index) == scaleIndex_) label = renderScale;
        sent = static_cast<float>(label) + 0.3f * std::sin(frame * 0.7f + p.index);
      }
      if (static_cast<int>(p.index) == debrisIndex_) sent = 0.3f + 0.7f * std::fabs(std::sin(v * 3.0f));
      slot.host.SetParameter(p.index, sent);  // refusals of NaN are the point
    }
    // Now and then a value no panel would send.
    if (frame % 37 == 0) {
      const float odd[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 1e-40f, -0.0f, 3.4028235e38f};
      const uint32_t index = static_cast<uint32_t>(random_() % parameters_.size());
      slot.host.SetParameter(index, odd[random_() % 8]);
      ++strays_;
    }
  }

  void Advance(Slot& slot, long frame) {
    slot.time += 1.0 / 60.0;
    if (frame % 1500 == 1499) slot.time -= 3.0;  // the operator scrubs back
    slot.bpm = std::min(std::max(slot.bpm + 0.5f * std::normal_distribution<float>(0.0f, 1.0f)(random_), 40.0f), 240.0f);
    slot.phase = std::fmod(slot.phase + slot.bpm / (60.0f * 60.0f * 4.0f), 1.0f);
    slot.host.SetTime(slot.time);
    if (frame % 211 == 0) {
      slot.host.SetBeat(NAN, 0.5f);
    } else {
      slot.host.SetBeat(slot.bpm, slot.phase);
    }
  }

  // Two frames with settings fixed by the scene, so every holder of the
  // plug-in ends in a state that depends on the scene's sizes alone.
  void Checkpoint(Slot& slot, long frame) {
    for (const ParameterInfo& p : parameters_) slot.host.SetParameter(p.index, p.defaultValue);
    slot.host.SetParameter("Motion_Mode", 1.0f);
    slot.host.SetParameter("Motion", 1.0f);
    slot.host.SetParameter("Render_Scale", 3.0f);
    for (int step = 0; step < 2; ++step) {
      slot.host.SetParameter("Material", step == 0 ? 0.0f : 2.0f);
      slot.host.SetParameter("Debris", 1.0f);
      slot.time += 1.0 / 60.0;
      slot.host.SetTime(slot.time);
      slot.host.UploadInput(qor::host::RenderDemoPerformer(slot.time, slot.host.width(), slot.host.height()));
      CheckFrame(slot.host, "checkpoint after frame " + std::to_string(frame), slot.host.ProcessFrame());
    }
  }

  qor::host::PluginModule& module_;
  const Options& options_;
  std::mt19937 random_;
  std::vector<ParameterInfo> parameters_;
  int materialIndex_ = -1, scaleIndex_ = -1, debrisIndex_ = -1;
  long strays_ = 0;
  std::vector<double> passRss_;  // per pass, resident memory summed over its checkpoints
  Faults faults_;
};

struct Size {
  int width, height;
};

void PrintFaults(const Faults& f) {
  std::printf("faults: contract %ld, non-finite pixels %ld, failed calls %ld\n", f.contract, f.nonFinite,
              f.failedCalls);
  for (const std::string& line : f.first) std::printf("  %s\n", line.c_str());
}

int Soak::RunFrames() {
  // Host framebuffer sizes, and each scene's pair for the two slots: some
  // scenes give both the same size (one shared pool target), some not.
  const Size sizes[] = {{160, 90}, {128, 128}, {192, 80}};
  constexpr int kScenes = 12;  // one per Material label
  constexpr int kPasses = 4;   // the first is the warm-up
  const long sceneFrames = std::max(2L, options_.frames / (kScenes * kPasses));
  const long warmFrames = sceneFrames * kScenes;

  const auto started = std::chrono::steady_clock::now();
  const double rssStart = ResidentMiB();
  const GLObjectCensus censusStart = CountGLObjects();

  Slot a(module_), b(module_);
  Slot* slots[2] = {&a, &b};
  auto sceneSize = [&](int slot, long scene) {
    return sizes[(scene + (slot == 1 ? scene / 3 : 0)) % 3];
  };
  for (int s = 0; s < 2; ++s) {
    const Size size = sceneSize(s, 0);
    if (!slots[s]->host.Instantiate(size.width, size.height, FramebufferFormat::RGBA32F)) {
      std::fprintf(stderr, "qor_soak: instantiation failed: %s\n", slots[s]->host.lastError().c_str());
      return 2;
    }
    CheckCall(slots[s]->host, "Instantiate", true);
  }
  parameters_ = a.host.QueryParameters();
  materialIndex_ = Index("Material");
  scaleIndex_ = Index("Render_Scale");
  debrisIndex_ = Index("Debris");
  if (parameters_.empty() || materialIndex_ < 0 || scaleIndex_ < 0 || debrisIndex_ < 0) {
    std::fprintf(stderr, "qor_soak: the plug-in does not show the expected parameters\n");
    return 2;
  }
  for (Slot* slot : slots) {
    for (const ParameterInfo& p : parameters_) slot->walk.push_back(p.defaultValue);
  }
  b.time = 1000.0;

  // Checkpoint figures per scene of the last pass, for the comparison with
  // the next; resident memory's highest in the warm-up and after it.
  std::vector<GLObjectCensus> lastPass(kScenes);
  GLObjectCensus censusAfterWarm, censusLastCheckpoint;
  double rssWarmHighest = 0.0, rssLaterHighest = 0.0, rssAfterWarm = 0.0;
  long checkpoints = 0, checkpointsChanged = 0;
  std::string firstChange;
  long lastScene = 0;
  for (long frame = 0; frame < options_.frames; ++frame) {
    const long sceneNumber = frame / sceneFrames;
    const long scene = sceneNumber % kScenes;
    const int material = static_cast<int>((scene + 1) % kScenes);  // Auto .. Digital, then None
    const int renderScale = static_cast<int>(scene % 4);
    if (sceneNumber != lastScene) {
      lastScene = sceneNumber;
      for (int s = 0; s < 2; ++s) {
        const Size size = sceneSize(s, scene);
        CheckCall(slots[s]->host, "Resize", slots[s]->host.Resize(size.width, size.height));
      }
    }
    for (int s = 0; s < 2; ++s) {
      Slot& slot = *slots[s];
      Wander(slot, scene, material, renderScale, frame);
      Advance(slot, frame);
      slot.input = qor::host::RenderDemoPerformer(slot.time, slot.host.width(), slot.host.height());
      slot.host.UploadInput(slot.input);
      const bool ok = slot.host.ProcessFrame();
      CheckFrame(slot.host, "frame " + std::to_string(frame) + (s ? " B" : " A"), ok);
    }
    if ((frame + 1) % sceneFrames != 0) continue;

    for (Slot* slot : slots) Checkpoint(*slot, frame);
    ++checkpoints;
    const double rss = ResidentMiB();
    const GLObjectCensus census = CountGLObjects();
    censusLastCheckpoint = census;
    const size_t pass = static_cast<size_t>(frame / warmFrames);
    passRss_.resize(std::max(passRss_.size(), pass + 1));
    passRss_[pass] += rss;
    if (frame < warmFrames) {
      rssWarmHighest = std::max(rssWarmHighest, rss);
      if (frame + 1 == warmFrames) {
        censusAfterWarm = census;
        rssAfterWarm = rss;
      }
    } else {
      rssLaterHighest = std::max(rssLaterHighest, rss);
      if (frame >= 2 * warmFrames && census != lastPass[scene]) {
        if (checkpointsChanged++ == 0) {
          firstChange = "frame " + std::to_string(frame + 1) + ": " + census.ToString() + " against " +
                        lastPass[scene].ToString() + " one pass earlier";
        }
      }
    }
    lastPass[scene] = census;
    if (options_.verbose) {
      std::printf("frame %ld: GL objects %d, RSS %.1f MiB, %.1f s\n", frame + 1, census.total(), rss,
                  Seconds(started));
    }
  }
  const double rssEnd = ResidentMiB();
  const GLObjectCensus censusLive = CountGLObjects();
  for (Slot* slot : slots) CheckCall(slot->host, "DeInstantiate", slot->host.DeInstantiate());
  const GLObjectCensus censusEnd = CountGLObjects();
  const double seconds = Seconds(started);

  std::printf("frames: %ld host frames, %ld frame calls (two instances in turn) and %ld at %ld checkpoints; "
              "a scene every %ld frames, warm-up %ld frames; %ld stray values sent; %.1f s (%.1f ms a frame call)\n",
              options_.frames, options_.frames * 2, checkpoints * 4, checkpoints, sceneFrames, warmFrames, strays_,
              seconds, 1000.0 * seconds / (options_.frames * 2 + checkpoints * 4));
  std::printf("GL objects: start %d (before instantiation), after warm-up %d, last checkpoint %d, end %d (live), "
              "after de-instantiation %d\n",
              censusStart.total(), censusAfterWarm.total(), censusLastCheckpoint.total(), censusLive.total(),
              censusEnd.total());
  std::printf("RSS: start %.1f MiB, after warm-up %.1f MiB (highest in it %.1f), highest after it %.1f MiB, "
              "end %.1f MiB\n",
              rssStart, rssAfterWarm, rssWarmHighest, rssLaterHighest, rssEnd);
  // Whole passes only: each mean covers every scene once.
  const size_t wholePasses = static_cast<size_t>(options_.frames / warmFrames);
  std::vector<double> passMeans;
  std::string means;
  for (size_t p = 0; p < wholePasses && p < passRss_.size(); ++p) {
    passMeans.push_back(passRss_[p] / kScenes);
    char text[32];
    std::snprintf(text, sizeof(text), "%s%.1f", p ? ", " : "", passMeans.back());
    means += text;
  }
  std::printf("RSS by pass (mean over its checkpoints, the first is the warm-up): %s MiB\n", means.c_str());
  PrintFaults(faults_);

  bool failed = faults_.total() > 0;
  if (options_.frames < 2 * warmFrames) {
    std::printf("growth: not judged, the run is shorter than twice its warm-up\n");
  } else {
    if (checkpointsChanged > 0) {
      std::printf("growth: GL objects differ from the same scene one pass earlier at %ld checkpoints; first %s\n",
                  checkpointsChanged, firstChange.c_str());
      failed = true;
    }
    if (rssLaterHighest - rssWarmHighest > options_.rssSlackMiB) {
      std::printf("growth: RSS rose %.1f MiB above the warm-up's highest (slack %.1f MiB)\n",
                  rssLaterHighest - rssWarmHighest, options_.rssSlackMiB);
      failed = true;
    }
    if (passMeans.size() >= 3 && passMeans.back() - passMeans[1] > options_.rssSlackMiB) {
      std::printf("growth: RSS of the last pass is %.1f MiB above the first after warm-up (slack %.1f MiB)\n",
                  passMeans.back() - passMeans[1], options_.rssSlackMiB);
      failed = true;
    }
  }
  if (censusEnd != censusStart) {
    std::printf("leak: GL objects left after de-instantiation: %s against %s before\n", censusEnd.ToString().c_str(),
                censusStart.ToString().c_str());
    failed = true;
  }
  std::printf("soak: %s\n", failed ? "FAILED" : "flat and clean");
  return failed ? 1 : 0;
}

// The rise of the least-squares line through `means` (equally spaced) from
// the first to the last: the growth they show, whatever one of them does.
double TrendRise(const std::vector<double>& means) {
  const size_t n = means.size();
  if (n < 2) return 0.0;
  const double centre = (static_cast<double>(n) - 1.0) / 2.0;
  double mean = 0.0;
  for (double m : means) mean += m;
  mean /= static_cast<double>(n);
  double covariance = 0.0, variance = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i) - centre;
    covariance += x * (means[i] - mean);
    variance += x * x;
  }
  return covariance / variance * static_cast<double>(n - 1);
}

int Soak::RunCycles() {
  // Every combination below recurs every 12 cycles (material, render scale,
  // size, framebuffer format, motion); a block is 12 cycles, and the warm-up
  // is at least one block.
  constexpr long kBlock = 12;
  const Size sizes[] = {{160, 90}, {96, 96}, {200, 60}};
  const long warmCycles = std::max(kBlock, (options_.cycles / 10 + kBlock - 1) / kBlock * kBlock);
  const auto started = std::chrono::steady_clock::now();
  const double rssStart = ResidentMiB();
  const GLObjectCensus censusStart = CountGLObjects();
  double rssWarmHighest = 0.0, rssLaterHighest = 0.0, rssAfterWarm = 0.0;
  std::vector<double> blockMeans;
  double blockSum = 0.0;
  long leakyCycles = 0;
  std::string firstLeak;
  for (long cycle = 0; cycle < options_.cycles; ++cycle) {
    {
      HeadlessHost host(module_);
      const Size size = sizes[cycle % 3];
      const std::string where = "cycle " + std::to_string(cycle);
      if (!host.Instantiate(size.width, size.height,
                            cycle % 2 ? FramebufferFormat::RGBA8 : FramebufferFormat::RGBA32F)) {
        faults_.Note(&faults_.failedCalls, where + ": instantiation failed: " + host.lastError());
        continue;
      }
      CheckCall(host, where + " Instantiate", true);
      host.SetParameter("Material", static_cast<float>(cycle % 12));
      host.SetParameter("Debris", 1.0f);
      host.SetParameter("Render_Scale", static_cast<float>(cycle % 4));
      host.SetParameter("Motion_Mode", static_cast<float>((cycle / 2) % 2));
      for (int f = 0; f < 3; ++f) {
        host.SetTime(cycle * 0.1 + f / 30.0);
        host.UploadInput(qor::host::RenderDemoPerformer(cycle * 0.1 + f / 30.0, size.width, size.height));
        CheckFrame(host, where + " frame " + std::to_string(f), host.ProcessFrame());
      }
      CheckCall(host, where + " DeInstantiate", host.DeInstantiate());
    }
    const GLObjectCensus census = CountGLObjects();
    if (census != censusStart) {
      if (leakyCycles++ == 0) firstLeak = "cycle " + std::to_string(cycle) + ": " + census.ToString();
    }
    const double rss = ResidentMiB();
    if (cycle < warmCycles) {
      rssWarmHighest = std::max(rssWarmHighest, rss);
      if (cycle + 1 == warmCycles) rssAfterWarm = rss;
    } else {
      rssLaterHighest = std::max(rssLaterHighest, rss);
    }
    blockSum += rss;
    if ((cycle + 1) % kBlock == 0) {
      blockMeans.push_back(blockSum / kBlock);
      blockSum = 0.0;
    }
    if (options_.verbose && (cycle + 1) % 100 == 0) {
      std::printf("cycle %ld: GL objects %d, RSS %.1f MiB, %.1f s\n", cycle + 1, census.total(), rss, Seconds(started));
    }
  }
  const double rssEnd = ResidentMiB();
  const GLObjectCensus censusEnd = CountGLObjects();
  const double seconds = Seconds(started);
  // The first block after the warm-up against the last whole block.
  const size_t firstJudged = static_cast<size_t>(warmCycles / kBlock);
  const bool judged = blockMeans.size() > firstJudged + 1;
  std::printf("cycles: %ld instantiate/frame/de-instantiate cycles (3 frames each), warm-up %ld, %.1f s (%.1f ms a cycle)\n",
              options_.cycles, warmCycles, seconds, 1000.0 * seconds / options_.cycles);
  std::printf("GL objects: start %d, end %d; cycles that left objects behind: %ld\n", censusStart.total(),
              censusEnd.total(), leakyCycles);
  if (!firstLeak.empty()) std::printf("  first: %s against %s\n", firstLeak.c_str(), censusStart.ToString().c_str());
  std::printf("RSS: start %.1f MiB, after warm-up %.1f MiB (highest in it %.1f), highest after it %.1f MiB, end %.1f MiB\n",
              rssStart, rssAfterWarm, rssWarmHighest, rssLaterHighest, rssEnd);
  const std::vector<double> judgedMeans(blockMeans.begin() + static_cast<long>(std::min(firstJudged, blockMeans.size())),
                                        blockMeans.end());
  const double trendRise = TrendRise(judgedMeans);
  if (judged) {
    std::string means;
    for (size_t b = 0; b < judgedMeans.size(); ++b) {
      char text[32];
      std::snprintf(text, sizeof(text), "%s%.1f", b ? ", " : "", judgedMeans[b]);
      means += text;
    }
    std::printf("RSS by block of %ld cycles after warm-up (mean): %s MiB; trend %+.2f MiB from the first to the last\n",
                kBlock, means.c_str(), trendRise);
  }
  PrintFaults(faults_);
  bool failed = faults_.total() > 0 || leakyCycles > 0 || censusEnd != censusStart;
  if (options_.cycles > warmCycles && rssLaterHighest - rssWarmHighest > options_.rssPeakSlackMiB) {
    std::printf("growth: RSS peaked %.1f MiB above the warm-up's highest (peak slack %.1f MiB)\n",
                rssLaterHighest - rssWarmHighest, options_.rssPeakSlackMiB);
    failed = true;
  }
  if (judged && trendRise > options_.rssSlackMiB) {
    std::printf("growth: RSS block means rise %.1f MiB along their trend after warm-up (slack %.1f MiB)\n",
                trendRise, options_.rssSlackMiB);
    failed = true;
  }
  std::printf("soak: %s\n", failed ? "FAILED" : "flat and clean");
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Progress lines show as they come when the output goes to a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    Usage();
    return 2;
  }
  std::string error;
  auto context = qor::host::HeadlessGLContext::Create(&error);
  if (!context) {
    std::fprintf(stderr, "qor_soak: no GL context: %s\n", error.c_str());
    return 2;
  }
  int status = 2;
  {
    auto module = qor::host::PluginModule::Load(options.plugin, &error);
    if (!module) {
      std::fprintf(stderr, "qor_soak: %s\n", error.c_str());
      return 2;
    }
    HeadlessHost probe(*module);
    if (!probe.Initialise()) {
      std::fprintf(stderr, "qor_soak: %s\n", probe.lastError().c_str());
      return 2;
    }
    std::printf("qor_soak: %s on %s\n", options.plugin.c_str(), context->rendererString().c_str());
    Soak soak(*module, options);
    status = options.cycles > 0 ? soak.RunCycles() : soak.RunFrames();
  }
  return status;
}
