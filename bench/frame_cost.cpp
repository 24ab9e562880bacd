// qor_bench_frames: the module's frame cost against a pass-through copy and
// at viewports of extreme proportions, its pass-group shares (FX_PASS_TIMES)
// and its resident memory over a long run.

// Modes "cost", "proportions", "passes" and "rss"; each prints its figures,
// then one GOAL line per goal for run_bench.sh's summary.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "ffgl_host/host.h"
#include "media/image.h"
#include "pass_line.h"
#include "render/demo_performer.h"

namespace {

using qor::host::HeadlessHost;
using qorbench::Format;
using qorbench::GoalLine;
using qorbench::EndsWithPassLine;
using qorbench::kGroupNames;
using qorbench::kGroups;
using qorbench::OtherLines;
using qorbench::ParsePassLine;

constexpr const char* kProgram = "qor_bench_frames";
constexpr double kFrameStep = 1.0 / 60.0;
// The performer is mid-walk at 1 s: limbs spread, edges everywhere.
constexpr double kInputSeconds = 1.0;

struct SizeRun {
  const char* label;
  int width;
  int height;
  int warmUp;  // at least 5: temporal passes settle and programs compile first
  int steady;
  // Pass shares only: a parameter set for this run (none when null).
  const char* param = nullptr;
  float value = 0.0f;
};

// Frame counts shrink with size: an 8K frame on llvmpipe takes seconds.
const SizeRun kSizes[] = {
    {"720p", 1280, 720, 5, 11},
    {"1080p", 1920, 1080, 5, 9},
    {"4K", 3840, 2160, 5, 7},
    {"8K", 7680, 4320, 5, 5},
};
// The pass shares once more at 1080p with "Inertia" 0, whose frames run the
// main program without the generic inertia.
const SizeRun kPassExtraRuns[] = {{"1080p I0", 1920, 1080, 5, 9, "Inertia", 0.0f}};

// One instance of the effect at one size, fed one fixed input frame, with
// host time moving on by 1/60 s per frame as in a show.
class Show {
 public:
  explicit Show(qor::host::PluginModule& module) : host_(module) {}

  bool Start(int width, int height, double inputSeconds) {
    if (!host_.Instantiate(width, height)) {
      std::fprintf(stderr, "%s: cannot instantiate at %dx%d: %s\n", kProgram, width, height,
                   host_.lastError().c_str());
      return false;
    }
    // The contract scan reads thousands of GL values per call; not what is measured.
    host_.SetContractChecks(false);
    const qor::host::Image input = qor::host::RenderDemoPerformer(inputSeconds, width, height);
    if (!host_.UploadInput(input)) {
      std::fprintf(stderr, "%s: upload failed: %s\n", kProgram, host_.lastError().c_str());
      return false;
    }
    return true;
  }

  // Moves host time on; kept apart from Frame() so it stays outside measurements.
  void Advance() {
    time_ += kFrameStep;
    const double bars = time_ * 120.0 / 60.0 / 4.0;
    host_.SetTime(time_);
    host_.SetBeat(120.0f, static_cast<float>(bars - std::floor(bars)));
  }

  bool Frame() {
    const bool ok = host_.ProcessFrame();
    if (!ok) std::fprintf(stderr, "%s: frame failed: %s\n", kProgram, host_.lastError().c_str());
    return ok;
  }

  bool AdvanceAndFrame() {
    Advance();
    return Frame();
  }

  bool SetParameter(const char* name, float value) { return host_.SetParameter(name, value); }

  HeadlessHost& host() { return host_; }

 private:
  HeadlessHost host_;
  double time_ = kInputSeconds;
};

// ---------------------------------------------------------------- cost

// Percentage of the framebuffer's middle row that is not transparent black.
double DrawnShareOfMiddleRow(GLuint framebuffer, int width, int height) {
  std::vector<unsigned char> row(static_cast<size_t>(width) * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glReadPixels(0, height / 2, width, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  int drawn = 0;
  for (int x = 0; x < width; ++x) {
    const unsigned char* p = &row[static_cast<size_t>(x) * 4];
    if (p[0] | p[1] | p[2] | p[3]) ++drawn;
  }
  return 100.0 * drawn / width;
}

int RunCost(qor::host::PluginModule& module) {
  qorbench::PassThrough passThrough;
  if (!passThrough.Build()) {
    std::fprintf(stderr, "%s: pass-through program failed\n", kProgram);
    return 4;
  }
  // Wall time only: llvmpipe runs a scene when it is flushed, so a
  // GL_TIME_ELAPSED query around the copy sees little of the copy's work.
  qorbench::FrameTimer timer(false);
  std::printf("Frame cost: effect at defaults vs the benchmark's pass-through copy\n");
  std::printf("  (glFinish + steady_clock around each call; median of the steady frames; effect and copy alternate)\n");
  std::printf("  %-6s %-9s %5s %6s %11s %9s %8s %8s %8s\n", "size", "", "warm", "steady", "effect ms", "copy ms",
              "ratio", "drawn fx", "copy");
  std::map<std::string, double> effectMs, ratio;
  for (const SizeRun& size : kSizes) {
    Show show(module);
    if (!show.Start(size.width, size.height, kInputSeconds)) return 5;
    HeadlessHost& host = show.host();
    auto copy = [&] {
      passThrough.Draw(host.framebuffer(), size.width, size.height, host.inputTexture());
      return true;
    };
    double wall = 0, unused = 0;
    for (int i = 0; i < size.warmUp; ++i) {
      if (!show.AdvanceAndFrame()) return 6;
      timer.Measure(copy, &wall, &unused);
    }
    std::vector<double> fxWall, cpWall;
    double drawnEffect = 0, drawnCopy = 0;
    for (int i = 0; i < size.steady; ++i) {
      show.Advance();
      if (!timer.Measure([&] { return show.Frame(); }, &wall, &unused)) return 6;
      fxWall.push_back(wall);
      // A frame that draws nothing would be cheap for the wrong reason.
      if (i == size.steady - 1) drawnEffect = DrawnShareOfMiddleRow(host.framebuffer(), size.width, size.height);
      timer.Measure(copy, &wall, &unused);
      cpWall.push_back(wall);
      if (i == size.steady - 1) drawnCopy = DrawnShareOfMiddleRow(host.framebuffer(), size.width, size.height);
    }
    const double fx = qorbench::Median(fxWall), cp = qorbench::Median(cpWall);
    effectMs[size.label] = fx;
    ratio[size.label] = fx / cp;
    std::printf("  %-6s %4dx%-4d %5d %6d %11.1f %9.1f %7.2fx %7.1f%% %7.1f%%\n", size.label, size.width, size.height,
                size.warmUp, size.steady, fx, cp, fx / cp, drawnEffect, drawnCopy);
    std::fflush(stdout);
    host.DeInstantiate();
  }
  const double eightOverFour = effectMs["8K"] / effectMs["4K"];
  std::printf("  8K effect frame / 4K effect frame (Render_Scale Auto): %.2fx\n", eightOverFour);
  std::printf("  (drawn = share of the middle row's pixels that are not transparent black after the last\n"
              "   effect frame and after the last copy)\n\n");
  GoalLine(ratio["1080p"] <= 6.0, "effect frame / pass-through, 1920x1080", Format("%.2fx", ratio["1080p"]),
           "<= 6x");
  GoalLine(eightOverFour <= 1.3, "8K frame / 4K frame, Render_Scale Auto", Format("%.2fx", eightOverFour), "<= 1.3x");
  return 0;
}

// ---------------------------------------------------------------- proportions

// Viewports far from 16:9 (LED strips and bars, a portrait camera, a single
// pixel) against 1280x720. All instances live side by side and take turns,
// one frame each per round, so a busy machine slows every size alike.
struct ProportionRun {
  const char* label;
  int width;
  int height;
};
const ProportionRun kProportions[] = {
    {"720p", 1280, 720}, {"9:16", 1080, 1920}, {"bar", 64, 1024},  {"strip", 16, 1024},
    {"tall", 16, 16384}, {"row", 1024, 64},    {"line", 16384, 16}, {"pixel", 1, 1},
};
constexpr int kProportionWarmUp = 5;
constexpr int kProportionRounds = 9;

int RunProportions(qor::host::PluginModule& module) {
  std::printf("Viewport proportions: effect frame at defaults against a 1280x720 frame\n");
  std::printf("  (glFinish + steady_clock around each call; %d warm-up frames, then %d rounds of one frame per\n"
              "   size in turn; median)\n",
              kProportionWarmUp, kProportionRounds);
  std::printf("  %-6s %11s %10s %8s\n", "", "size", "frame ms", "/ 720p");
  std::vector<std::unique_ptr<Show>> shows;
  for (const ProportionRun& run : kProportions) {
    shows.push_back(std::make_unique<Show>(module));
    if (!shows.back()->Start(run.width, run.height, kInputSeconds)) return 5;
  }
  qorbench::FrameTimer timer(false);
  std::vector<std::vector<double>> wall(shows.size());
  std::vector<bool> ok(shows.size(), true);
  for (int round = 0; round < kProportionWarmUp + kProportionRounds; ++round) {
    for (size_t i = 0; i < shows.size(); ++i) {
      if (!ok[i]) continue;
      shows[i]->Advance();
      double ms = 0, unused = 0;
      ok[i] = timer.Measure([&] { return shows[i]->Frame(); }, &ms, &unused);
      if (round >= kProportionWarmUp) wall[i].push_back(ms);
    }
  }
  const double reference = ok[0] ? qorbench::Median(wall[0]) : 0.0;
  double worst = 0.0;
  std::string worstLabel = "-";
  bool allOk = reference > 0.0;
  for (size_t i = 0; i < shows.size(); ++i) {
    const ProportionRun& run = kProportions[i];
    const std::string size = Format("%dx%d", run.width, run.height);
    if (!ok[i]) {
      allOk = false;
      std::printf("  %-6s %11s %10s %8s\n", run.label, size.c_str(), "FAILED", "");
      continue;
    }
    const double ms = qorbench::Median(wall[i]);
    const double ratio = reference > 0.0 ? ms / reference : 0.0;
    if (ratio > worst) {
      worst = ratio;
      worstLabel = size;
    }
    std::printf("  %-6s %11s %10.1f %7.2fx\n", run.label, size.c_str(), ms, ratio);
  }
  std::printf("\n");
  for (auto& show : shows) show->host().DeInstantiate();
  GoalLine(allOk && worst <= 3.0, "costliest viewport proportions / 1280x720 frame",
           allOk ? Format("%.2fx (%s)", worst, worstLabel.c_str()) : std::string("a frame failed"), "<= 3x");
  return 0;
}

// ---------------------------------------------------------------- passes

int RunPasses(qor::host::PluginModule& module, bool with8K) {
  // The module's timer prints one line per 30 frame calls of the whole
  // process, averaged over exactly those calls. A small second instance
  // burns frame calls after each size's warm-up until a line arrives, so the
  // next 30 calls, and the line that closes them, are that size's steady
  // frames and nothing else.
  Show filler(module);
  if (!filler.Start(64, 36, kInputSeconds)) return 5;

  qorbench::StderrCapture capture;
  if (!capture.Start()) {
    std::fprintf(stderr, "%s: cannot capture stderr\n", kProgram);
    return 7;
  }
  std::string otherOutput;
  struct Row {
    const SizeRun* size;
    double ms[kGroups];
    int lines;
    int fillerFrames;
    double wallMs;
  };
  std::vector<Row> rows;
  bool failed = false;
  std::vector<const SizeRun*> runs;
  for (const SizeRun& size : kSizes) {
    if (with8K || size.width <= 4000) runs.push_back(&size);
  }
  for (const SizeRun& extra : kPassExtraRuns) runs.push_back(&extra);
  for (const SizeRun* run : runs) {
    const SizeRun& size = *run;
    Show show(module);
    if (!show.Start(size.width, size.height, kInputSeconds) ||
        (size.param != nullptr && !show.SetParameter(size.param, size.value))) {
      failed = true;
      break;
    }
    for (int i = 0; i < size.warmUp && !failed; ++i) failed = !show.AdvanceAndFrame();
    std::string text = capture.TakeNew();
    int lines = 0;
    double ms[kGroups] = {};
    bool aligned = EndsWithPassLine(text);
    otherOutput += OtherLines(text);
    int fillerFrames = 0;
    while (!aligned && !failed && fillerFrames < 30) {
      failed = !filler.AdvanceAndFrame();
      ++fillerFrames;
      const std::string more = capture.TakeNew();
      otherOutput += OtherLines(more);
      aligned = ParsePassLine(more, ms, &lines);
    }
    if (!aligned || failed) {
      failed = true;
      break;
    }
    // Wall time too, to compare with the sum of the groups' GPU times.
    qorbench::FrameTimer timer(false);
    std::vector<double> wall;
    for (int i = 0; i < 30 && !failed; ++i) {
      show.Advance();
      double frameMs = 0, unused = 0;
      failed = !timer.Measure([&] { return show.Frame(); }, &frameMs, &unused);
      wall.push_back(frameMs);
    }
    text = capture.TakeNew();
    otherOutput += OtherLines(text);
    Row row{&size, {}, 0, fillerFrames, qorbench::Median(wall)};
    // Exactly one line, closing the 30th frame: the window was that size's alone.
    if (failed || !ParsePassLine(text, row.ms, &row.lines) || row.lines != 1 || !EndsWithPassLine(text)) {
      failed = true;
      break;
    }
    rows.push_back(row);
    show.host().DeInstantiate();
  }
  capture.Stop();
  if (!otherOutput.empty()) std::fputs(otherOutput.c_str(), stderr);
  if (failed) {
    std::fprintf(stderr, "%s: a frame failed or no \"passes ms\" line closed a window of 30 steady frames\n",
                 kProgram);
    return 8;
  }

  std::printf("Pass groups: share of the frame from the module's FX_PASS_TIMES line over 30 steady frames\n");
  std::printf("  %-8s %9s", "size", "frame ms");
  for (const char* name : kGroupNames) std::printf(" %7s", name);
  std::printf(" %12s %8s\n", "all-but-main", "wall ms");
  std::map<std::string, double> notMain;
  for (const Row& row : rows) {
    double sum = 0;
    for (double v : row.ms) sum += v;
    const double other = sum > 0 ? 100.0 * (sum - row.ms[qorbench::kGroupMain]) / sum : 0.0;
    notMain[row.size->label] = other;
    std::printf("  %-8s %9.2f", row.size->label, sum);
    for (double v : row.ms) std::printf(" %6.1f%%", sum > 0 ? 100.0 * v / sum : 0.0);
    std::printf(" %11.1f%% %8.1f\n", other, row.wallMs);
    std::printf("  %-8s %9s", "", "ms:");
    for (double v : row.ms) std::printf(" %7.2f", v);
    std::printf("   (%d line, %d filler frames before the window)\n", row.lines, row.fillerFrames);
  }
  std::printf("  (frame ms = sum of the groups' GPU ms, the shares are of that sum; wall ms = median of\n"
              "   glFinish + steady_clock around the same 30 frame calls; 1080p I0: \"Inertia\" 0)\n\n");
  GoalLine(notMain["1080p"] <= 20.0, "everything but main, 1920x1080", Format("%.1f %%", notMain["1080p"]),
           "<= 20 % of the frame");
  GoalLine(notMain["4K"] <= 8.0, "everything but main, 3840x2160", Format("%.1f %%", notMain["4K"]),
           "<= 8 % of the frame");
  return 0;
}

// ---------------------------------------------------------------- rss

// Stops at `frames` steady frames or, when maxSeconds > 0, once that much
// time has gone by, so a slow build cannot hold the whole benchmark up; the
// report says how far it got.
int RunRss(qor::host::PluginModule& module, int frames, double maxSeconds) {
  Show show(module);
  if (!show.Start(320, 180, kInputSeconds)) return 5;
  for (int i = 0; i < 20; ++i) {
    if (!show.AdvanceAndFrame()) return 6;
  }
  std::printf("Resident memory through the module at 320x180 (after 20 warm-up frames, contract checks off)\n");
  const int checkpoints[] = {100, 1000, 2500, 5000, 7500, 10000};
  double atFirst = -1, atLast = 0;
  int lastMark = 0;
  bool stoppedEarly = false;
  const double start = qorbench::NowSeconds();
  for (int done = 1; done <= frames; ++done) {
    if (!show.AdvanceAndFrame()) return 6;
    bool checkpoint = done == frames;
    for (int mark : checkpoints) checkpoint = checkpoint || done == mark;
    const bool outOfTime = maxSeconds > 0 && qorbench::NowSeconds() - start > maxSeconds && done > 100;
    if (checkpoint || outOfTime) {
      const double rss = qorbench::ResidentBytes();
      if (done >= 100 && atFirst < 0) atFirst = rss;
      atLast = rss;
      lastMark = done;
      std::printf("  after %5d steady frames: %10.0f KiB resident%s\n", done, rss / 1024.0,
                  outOfTime && !checkpoint ? "  (time budget reached)" : "");
      std::fflush(stdout);
    }
    if (outOfTime && done < frames) {
      stoppedEarly = true;
      break;
    }
  }
  const double seconds = qorbench::NowSeconds() - start;
  std::printf("  (%d steady frames in %.1f s, %.1f ms each)\n\n", lastMark, seconds, 1000.0 * seconds / lastMark);
  const double growth = atLast - atFirst;
  std::string measured = Format("%+.0f KiB", growth / 1024.0);
  if (stoppedEarly) {
    measured += Format(" (100 -> %d frames: time budget of %.0f s reached before %d)", lastMark, maxSeconds, frames);
  }
  GoalLine(atFirst >= 0 && growth <= 0.0, Format("resident memory growth, 100 -> %d steady frames", frames),
           measured, "no growth");
  show.host().DeInstantiate();
  return 0;
}

void Usage() {
  std::fprintf(stderr,
               "usage: %s cost|proportions|passes|rss [--with-8k] [--rss-frames N] [--rss-seconds S]\n"
               "       [--plugin PATH]\n",
               kProgram);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage();
    return 1;
  }
  const std::string mode = argv[1];
  std::string plugin = QOR_PLUGIN_PATH;
  bool with8K = false;
  int rssFrames = 10000;
  double rssSeconds = 0;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--with-8k") == 0) {
      with8K = true;
    } else if (std::strcmp(argv[i], "--rss-frames") == 0 && i + 1 < argc) {
      rssFrames = std::max(100, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--rss-seconds") == 0 && i + 1 < argc) {
      rssSeconds = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--plugin") == 0 && i + 1 < argc) {
      plugin = argv[++i];
    } else {
      Usage();
      return 1;
    }
  }
  if (mode != "cost" && mode != "proportions" && mode != "passes" && mode != "rss") {
    Usage();
    return 1;
  }
  qorbench::SelectHostTimeClock();
  // The module reads the switch once, when it is loaded; its queries and
  // prints must not be in the other modes' figures.
  if (mode == "passes") {
    setenv("FX_PASS_TIMES", "1", 1);
  } else {
    unsetenv("FX_PASS_TIMES");
  }
  auto context = qorbench::MakeContextOrDie(kProgram);
  auto module = qorbench::LoadModuleOrDie(kProgram, plugin);
  if (mode == "cost") {
    std::printf("GL: %s, %s\n", context->versionString().c_str(), context->rendererString().c_str());
  }
  int result = 0;
  {
    HeadlessHost library(*module);
    library.Initialise();
    if (mode == "cost") result = RunCost(*module);
    if (mode == "proportions") result = RunProportions(*module);
    if (mode == "passes") result = RunPasses(*module, with8K);
    if (mode == "rss") result = RunRss(*module, rssFrames, rssSeconds);
    library.Deinitialise();
  }
  return result;
}
