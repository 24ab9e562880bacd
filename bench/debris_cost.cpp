// qor_bench_debris: GPU cost of the debris passes against the main pass, from
// the pass timer's "debris" and "main" groups, white-box on one IMAG_GridSkin.

// The piece pool is written straight into the current state set before every
// frame call, so each case draws the same pool frame after frame: all dead,
// or 96 live pieces of one material spread over the frame. Each case runs
// with the tile-binned render (the default) and the plain one.
#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "framework/debris/debris_system.h"
#include "framework/debris/material_table.h"
#include "diagnostics/pass_timer.h"
#include "performer_effect.h"
#include "debris_pool.h"
#include "pass_line.h"

namespace {

using qor::debris::kPieceCount;
using qor::debris::MaterialPreset;
using qorbench::MakePool;
using qorbench::Pool;
using qorbench::WritePool;
using qorbench::Format;
using qorbench::GoalLine;

constexpr const char* kProgram = "qor_bench_debris";
// The performer stands still from 2 s on: no body speed, so nothing breaks off
// on its own and the pool holds only what the benchmark writes.
constexpr double kStillSeconds = 3.0;
// The pass timer averages over exactly this many frame calls per line.
constexpr int kWindow = 30;
constexpr float kNoneOption = 0.0f;  // "Material" option indices
constexpr float kAutoOption = 1.0f;
constexpr float kGasFireOption = 7.0f;
constexpr float kSparksOption = 9.0f;
constexpr int kGasFireRow = 5, kLightRow = 6, kSparksRow = 7;

struct Case {
  const char* label;
  float materialOption;
  int row;  // the material row the option resolves to
  bool live;
};

const Case kCases[] = {
    {"all dead", kAutoOption, kLightRow, false},
    {"Sparks, full pool", kSparksOption, kSparksRow, true},
    {"Gas Fire, full pool", kGasFireOption, kGasFireRow, true},
    {"Light (Auto), full pool", kAutoOption, kLightRow, true},
};

// Pieces the render pass lists per 16-pixel tile, estimated on the CPU from
// the written pool with the binning pass's reach (discs only, no shadows):
// what the binned render loops over per pixel, where the plain one visits 96.
double MeanPiecesPerTile(const Pool& pool, const MaterialPreset& m, int width, int height, float dt) {
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  const int columns = (width + 15) / 16, rows = (height + 15) / 16;
  double listed = 0;
  for (size_t i = 0; i < static_cast<size_t>(kPieceCount); ++i) {
    if (!(pool[1][i * 4] > 0.0f)) continue;
    const float* s0 = &pool[0][i * 4];
    const float size = pool[2][i * 4], z = pool[3][i * 4];
    const float persp = 2.0f / std::max(2.0f + z, 0.35f);
    const float cx = aspect / 2 + (s0[0] * aspect - aspect / 2) * persp;
    const float cy = 0.5f + (s0[1] - 0.5f) * persp;
    const float spd = std::hypot(s0[2] * aspect, s0[3]) * persp;
    float reach = size * persp * (1 + m.mStretch * spd * 8) * (1 + m.mExpand) * 1.7f + m.mFlutA * 0.2f +
                  spd * dt * 1.5f;
    if (m.mShape == qor::debris::kCloudShape) {
      // Clouds of known age: the binning pass's tighter circle.
      const float life = pool[1][i * 4];
      const float t = std::clamp(life / 0.5f, 0.0f, 1.0f);
      const float endB = 1.0f - t * t * (3.0f - 2.0f * t);
      const float sz = size * persp * (1.0f + m.mExpand * (1.0f - life)) * (1.0f + 0.35f * endB);
      const float blurLen = spd * dt * 0.5f / std::max(sz, 1e-4f);
      reach = std::min(reach, (endB > 0.0f ? 2.0f : 1.86f) * sz * (1.0f + blurLen) +
                                  m.mFlutA / std::max(m.mFlutW, 1e-3f) * persp);
    }
    for (int ty = 0; ty < rows; ++ty) {
      for (int tx = 0; tx < columns; ++tx) {
        const float loX = static_cast<float>(tx) / columns * aspect, hiX = static_cast<float>(tx + 1) / columns * aspect;
        const float loY = static_cast<float>(ty) / rows, hiY = static_cast<float>(ty + 1) / rows;
        const float dx = std::clamp(cx, loX, hiX) - cx, dy = std::clamp(cy, loY, hiY) - cy;
        listed += dx * dx + dy * dy <= reach * reach ? 1 : 0;
      }
    }
  }
  return listed / (static_cast<double>(columns) * rows);
}

// Live pieces in the set the last frame call drew.
int DrawnLivePieces(const qor::debris::DebrisSystem& debris) {
  std::vector<float> life(static_cast<size_t>(kPieceCount) * 4);
  glBindTexture(GL_TEXTURE_2D, debris.StageTexture(debris.CurrentSet(), 1));
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, life.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  int alive = 0;
  for (size_t i = 0; i < static_cast<size_t>(kPieceCount); ++i) alive += life[i * 4] > 0.0f ? 1 : 0;
  return alive;
}

struct Window {
  double ms[qorbench::kGroups] = {};
  double wallMs = 0;
  int minAlive = kPieceCount, maxAlive = 0;
  std::string otherOutput;  // stderr lines that were not the timer's
};

// One timer window: the pass timer prints its line after exactly kWindow
// frame calls with the timer on, averaged over them. `frames` of those are the
// configuration's, the rest come from a tiny filler instance whose own group
// times (measured alone, `fillerMs`) are taken back out, so a slow
// configuration needs only a few frame calls. Before each configuration call
// the pool is written (when `pool` is set); warm-up calls run untimed.
class WindowRunner {
 public:
  explicit WindowRunner(qorbench::PerformerEffect& filler) : filler_(filler) {}

  double FillerMs(int group) const { return group >= 0 && group < qorbench::kGroups ? fillerMs_[group] : 0.0; }

  // The filler's own group times: a whole window of filler calls.
  bool MeasureFiller() {
    Window w;
    if (!Run(filler_, nullptr, 0, kWindow, &w)) return false;
    for (int g = 0; g < qorbench::kGroups; ++g) fillerMs_[g] = w.ms[g];
    return true;
  }

  bool Run(qorbench::PerformerEffect& runner, const Pool* pool, int warmUp, int frames, Window* out) {
    qor::debris::DebrisSystem& debris = runner.effect().Debris();
    auto writePool = [&] {
      if (pool != nullptr && debris.HasState()) WritePool(debris, *pool);
    };
    auto frame = [&] { return runner.Frame(); };
    for (int i = 0; i < warmUp; ++i) {
      writePool();
      if (!frame()) return false;
    }
    qorbench::StderrCapture capture;
    if (!capture.Start()) {
      std::fprintf(stderr, "%s: cannot capture stderr\n", kProgram);
      return false;
    }
    qorbench::FrameTimer timer(false);
    std::vector<double> wall;
    bool ok = true;
    qor::diagnostics::PassTimerForceEnabled(true);
    for (int i = 0; i < frames && ok; ++i) {
      // Without state the debris passes did not run: nothing of theirs to time.
      if (pool != nullptr && !debris.HasState()) {
        ok = false;
        break;
      }
      writePool();
      double ms = 0, unused = 0;
      if (!timer.Measure(frame, &ms, &unused)) {
        ok = false;
        break;
      }
      wall.push_back(ms);
      if (pool != nullptr) {
        const int alive = DrawnLivePieces(debris);
        out->minAlive = std::min(out->minAlive, alive);
        out->maxAlive = std::max(out->maxAlive, alive);
      }
    }
    for (int i = frames; i < kWindow && ok; ++i) ok = filler_.Frame();
    qor::diagnostics::PassTimerForceEnabled(false);
    const std::string text = capture.TakeNew();
    capture.Stop();
    out->otherOutput = qorbench::OtherLines(text);
    out->wallMs = qorbench::Median(wall);
    int lines = 0;
    double line[qorbench::kGroups] = {};
    // Exactly one line, closing the last call: the window held these calls alone.
    if (!ok || !qorbench::ParsePassLine(text, line, &lines) || lines != 1 || !qorbench::EndsWithPassLine(text)) {
      std::fprintf(stderr, "%s: %s\n", kProgram,
                   ok ? "no single \"passes ms\" line closed the window" : "a frame call failed or debris did not run");
      if (!out->otherOutput.empty()) std::fputs(out->otherOutput.c_str(), stderr);
      return false;
    }
    const int fillerFrames = kWindow - frames;
    for (int g = 0; g < qorbench::kGroups; ++g) {
      out->ms[g] = std::max(0.0, (line[g] * kWindow - fillerMs_[g] * fillerFrames) / frames);
    }
    return true;
  }

 private:
  qorbench::PerformerEffect& filler_;
  double fillerMs_[qorbench::kGroups] = {};
};

// The callgrind debris case of run_bench.sh (qor_frame_calls --size 480x48
// --walk --set Material=9 --set Debris=1, 20 warm-up calls and up to 50
// steady ones) run here white-box, to show that it has pieces to simulate
// and draw (at 480x16 the figure is too small to throw any). Returns the
// fewest and most live pieces over the steady calls.
bool CallgrindCasePieces(int* fewest, int* most) {
  constexpr int kWarmUp = 20, kSteady = 50;
  qorbench::PerformerEffect walker(480, 48, 0.2);
  if (!walker.ok() || !walker.SetParameter("Material", kSparksOption) || !walker.SetParameter("Debris", 1.0f)) {
    return false;
  }
  *fewest = kPieceCount;
  *most = 0;
  for (int i = 0; i < kWarmUp + kSteady; ++i) {
    // As qor_frame_calls: the performer 0.8 s behind host time, which moves on by 1/60 s.
    walker.ShowPerformer(walker.time() + 1.0 / 60.0 - 0.8);
    if (!walker.Frame()) return false;
    if (i < kWarmUp) continue;
    const int alive = DrawnLivePieces(walker.effect().Debris());
    *fewest = std::min(*fewest, alive);
    *most = std::max(*most, alive);
  }
  return true;
}

bool ParseSize(const char* text, int* w, int* h) {
  return std::sscanf(text, "%dx%d", w, h) == 2 && *w > 0 && *h > 0;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 1920, height = 1080;
  int binnedFrames = 10, plainFrames = 1;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--size") == 0 && hasValue && ParseSize(argv[i + 1], &width, &height)) {
      ++i;
    } else if (std::strcmp(argv[i], "--frames") == 0 && hasValue) {
      binnedFrames = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--plain-frames") == 0 && hasValue) {
      plainFrames = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--size WxH] [--frames N] [--plain-frames N]\n"
                   "  default 1920x1080 (the goals' size), 10 frame calls per figure, 1 for the plain render;\n"
                   "  N is 1..%d; --plain-frames 0 skips the plain render\n",
                   kProgram, kWindow);
      return 1;
    }
  }
  if (binnedFrames < 1 || binnedFrames > kWindow || plainFrames < 0 || plainFrames > kWindow) {
    std::fprintf(stderr, "%s: frame counts must be 1..%d\n", kProgram, kWindow);
    return 1;
  }
  qorbench::SelectHostTimeClock();
  // Switched on per window below; the environment must not add lines.
  qor::diagnostics::PassTimerForceEnabled(false);
  auto context = qorbench::MakeContextOrDie(kProgram);
  qorbench::PerformerEffect runner(width, height, kStillSeconds);
  qorbench::PerformerEffect filler(32, 18, kStillSeconds);  // debris off: "Material" None
  if (!runner.ok() || !filler.ok() || !runner.SetParameter("Debris", 1.0f)) {
    std::fprintf(stderr, "%s: cannot set up the effect at %dx%d\n", kProgram, width, height);
    return 4;
  }
  if (runner.effect().DefaultMaterialPreset() != kLightRow) {
    std::fprintf(stderr, "%s: the grid skin's Auto material is row %d, not Light\n", kProgram,
                 runner.effect().DefaultMaterialPreset());
    return 4;
  }
  qor::debris::DebrisSystem& debris = runner.effect().Debris();
  WindowRunner windows(filler);
  if (!windows.MeasureFiller()) return 5;

  std::printf("Debris cost at %dx%d: pass timer GPU ms of the \"debris\" group against the \"main\" group\n"
              "  (still performer, Debris = 1, the pool re-written before every frame call; mean of %d frame calls\n"
              "   per binned figure, %d per plain one)\n",
              width, height, binnedFrames, plainFrames);
  std::printf("  %-24s %-7s %5s %9s %8s %8s %8s %8s\n", "case", "render", "alive", "debris ms", "main ms", "ratio",
              "wall ms", "per tile");
  std::string otherOutput;
  // Debris off first: the frame the debris passes are added to.
  if (!runner.SetParameter("Material", kNoneOption)) return 4;
  Window off;
  if (!windows.Run(runner, nullptr, 4, binnedFrames, &off)) {
    std::fprintf(stderr, "%s: the frame without debris failed\n", kProgram);
    return 5;
  }
  otherOutput += off.otherOutput;
  std::printf("  %-24s %-7s %5s %9.2f %8.2f %8s %8.1f %8s\n", "debris off (None)", "-", "-",
              off.ms[qorbench::kGroupDebris], off.ms[qorbench::kGroupMain], "-", off.wallMs, "-");

  struct Result {
    double binnedRatio = 0, binnedMs = 0, plainMs = 0;
  };
  std::vector<Result> results;
  bool first = true, firstPlain = true;
  for (const Case& c : kCases) {
    if (!runner.SetParameter("Material", c.materialOption)) return 4;
    const MaterialPreset& m = qor::debris::MaterialRow(c.row);
    const Pool pool = MakePool(m, c.live, 20240u + static_cast<uint32_t>(c.row));
    const double perTile = MeanPiecesPerTile(pool, m, width, height, 1.0f / 60.0f);
    Result result;
    for (bool binned : {true, false}) {
      if (!binned && plainFrames == 0) break;
      debris.SetTileBinning(binned);
      Window w;
      // The first calls build the debris programs, a new material's first
      // call its binned render; the plain render is one program for all.
      const int warmUp = first ? 4 : (binned ? 2 : (firstPlain ? 1 : 0));
      if (!windows.Run(runner, &pool, warmUp, binned ? binnedFrames : plainFrames, &w)) {
        std::fprintf(stderr, "%s: case \"%s\" (%s) failed\n", kProgram, c.label, binned ? "binned" : "plain");
        return 5;
      }
      first = false;
      if (!binned) firstPlain = false;
      otherOutput += w.otherOutput;
      const double debrisMs = w.ms[qorbench::kGroupDebris], mainMs = w.ms[qorbench::kGroupMain];
      const double ratio = mainMs > 0 ? debrisMs / mainMs : 0.0;
      if (binned) {
        result.binnedRatio = ratio;
        result.binnedMs = debrisMs;
      } else {
        result.plainMs = debrisMs;
      }
      const std::string alive =
          w.minAlive == w.maxAlive ? Format("%d", w.minAlive) : Format("%d-%d", w.minAlive, w.maxAlive);
      std::printf("  %-24s %-7s %5s %9.2f %8.2f %7.3fx %8.1f %8s\n", binned ? c.label : "",
                  binned ? "binned" : "plain", alive.c_str(), debrisMs, mainMs, ratio, w.wallMs,
                  binned ? Format("%.1f", perTile).c_str() : "96");
      std::fflush(stdout);
    }
    if (plainFrames > 0) {
      std::printf("  %-24s plain / binned debris ms: %.1fx\n", "",
                  result.binnedMs > 0 ? result.plainMs / result.binnedMs : 0.0);
    }
    results.push_back(result);
  }
  std::printf(
      "  (ratio = debris ms / main ms of the same frame calls, which keeps it comparable while the machine's\n"
      "   load changes; the debris group is simulation, atlas, binning and render; wall ms = median of\n"
      "   glFinish + steady_clock around the frame call; alive = live pieces in the set drawn; per tile =\n"
      "   pieces the render visits per 16-pixel tile, a CPU estimate from the reach discs, 96 when plain.\n"
      "   The timer's window is %d frame calls; a tiny debris-off instance fills the rest and its own\n"
      "   main and debris times, measured alone (%.2f and %.2f ms a call), are taken back out.)\n\n",
      kWindow, windows.FillerMs(qorbench::kGroupMain), windows.FillerMs(qorbench::kGroupDebris));
  if (!otherOutput.empty()) std::fputs(otherOutput.c_str(), stderr);
  int fewest = 0, most = 0;
  if (CallgrindCasePieces(&fewest, &most)) {
    std::printf("  The callgrind debris case (480x48, walking performer, Sparks, Debris = 1) run in-process:\n"
                "  %d to %d live pieces over its 50 steady frame calls.\n\n",
                fewest, most);
  } else {
    std::printf("  The callgrind debris case could not be run in-process.\n\n");
  }
  const std::string at = Format("%dx%d", width, height);
  GoalLine(results[0].binnedRatio <= 0.1, "debris / main, all pieces dead, " + at,
           Format("%.3fx", results[0].binnedRatio), "<= 0.1x");
  GoalLine(results[1].binnedRatio <= 0.35, "debris / main, 96 Sparks, " + at, Format("%.3fx", results[1].binnedRatio),
           "<= 0.35x");
  GoalLine(results[2].binnedRatio <= 1.0, "debris / main, 96 Gas Fire, " + at,
           Format("%.3fx", results[2].binnedRatio), "<= 1x");
  return 0;
}
