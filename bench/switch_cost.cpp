// qor_bench_switch: what a VJ feels when switching an option, white-box on one
// IMAG_GridSkin per size: the first frame after each switch against the next
// one, and the GL programs the switch built during the frame.

// Every option label and the ranged parameters that gate work are switched
// in turn on one instance, the way a VJ would: an option walks through its
// labels from the default and back to it, "Material" through all twelve.
// Frames are timed by wall clock around the frame call and a glFinish; the
// programs are counted at glLinkProgram (program_builds.h), so programs built
// outside the kit's cache count too, and checked against a census of the GL
// program objects alive.
#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "diagnostics/pass_timer.h"
#include "ffgl_host/gl_state_check.h"
#include "kit/gl_loader.h"
#include "performer_effect.h"
#include "program_builds.h"

namespace {

using qorbench::Format;
using qorbench::PerformerEffect;
using qorbench::ProgramBuilds;

constexpr const char* kProgram = "qor_bench_switch";
// A still performer: no motion, so nothing breaks off and every run draws the
// same frames; the passes a switch turns on run all the same.
constexpr double kPerformerSeconds = 1.0;
constexpr int kWarmUpFrames = 3;  // after the first frame of a new instance
constexpr int kSetUpFrames = 2;   // after a set-up step, before the next switch

// The option parameters, walked label by label; the ranged ones that gate
// work, switched to a value and back.
const char* const kOptions[] = {"Motion_Mode", "Scope", "Mask_Source", "Render_Scale"};
struct RangedSwitch {
  const char* name;
  float to;
};
const RangedSwitch kRanged[] = {{"Volume_3D", 0.5f}, {"Inertia", 0.0f}};
// "Debris" gates work only with a material on; "Auto" is the effect's own.
constexpr float kAutoMaterial = 1.0f;
constexpr float kNoMaterial = 0.0f;

struct Step {
  std::string label;
  std::string param;
  float value = 0.0f;
  bool timed = true;  // false: a set-up step whose frames run untimed
};

struct Row {
  std::string label;
  double firstMs = -1.0, nextMs = -1.0;  // negative: not measured
  ProgramBuilds builds;                  // during the first frame
  int laterLinks = 0;                    // during the next frame
  int programsAlive = 0;                 // change in GL program objects over both frames
};

std::string ValueText(const ffglqs::Param& param, float value) {
  const auto& labels = param.GetLabels();
  const long index = std::lround(value);
  if (!labels.empty() && index >= 0 && static_cast<size_t>(index) < labels.size()) {
    return labels[static_cast<size_t>(index)];
  }
  return Format("%g", static_cast<double>(value));
}

const ffglqs::Param* ParamNamed(const IMAG_GridSkin& effect, const std::string& name) {
  const int index = effect.FindParamIndex(name);
  return index >= 0 ? effect.GetParamAt(static_cast<uint32_t>(index)) : nullptr;
}

// The option's labels from the one after its default round to the default.
void AddOptionWalk(const IMAG_GridSkin& effect, const std::string& name, std::vector<Step>* plan) {
  const ffglqs::Param* param = ParamNamed(effect, name);
  if (param == nullptr || param->GetLabels().size() < 2) return;
  const int count = static_cast<int>(param->GetLabels().size());
  const int start = static_cast<int>(std::lround(param->GetDefault()));
  int from = start;
  for (int k = 1; k <= count; ++k) {
    const int to = (start + k) % count;
    plan->push_back(Step{name + ": " + ValueText(*param, static_cast<float>(from)) + " -> " +
                             ValueText(*param, static_cast<float>(to)),
                         name, static_cast<float>(to), true});
    from = to;
  }
}

// To the value and back to the default; `note` is added to both labels.
void AddRangedSwitch(const IMAG_GridSkin& effect, const std::string& name, float to, const std::string& note,
                     std::vector<Step>* plan) {
  const ffglqs::Param* param = ParamNamed(effect, name);
  if (param == nullptr) return;
  const float from = param->GetDefault();
  const std::string a = ValueText(*param, from), b = ValueText(*param, to);
  plan->push_back(Step{name + ": " + a + " -> " + b + note, name, to, true});
  plan->push_back(Step{name + ": " + b + " -> " + a + note, name, from, true});
}

std::vector<Step> SwitchPlan(const IMAG_GridSkin& effect) {
  std::vector<Step> plan;
  for (const char* name : kOptions) AddOptionWalk(effect, name, &plan);
  for (const RangedSwitch& r : kRanged) AddRangedSwitch(effect, r.name, r.to, "", &plan);
  AddOptionWalk(effect, "Material", &plan);
  plan.push_back(Step{"(set-up) Material Auto", "Material", kAutoMaterial, false});
  AddRangedSwitch(effect, "Debris", 0.0f, " (Material Auto)", &plan);
  plan.push_back(Step{"(set-up) Material None", "Material", kNoMaterial, false});
  return plan;
}

bool TimedFrame(PerformerEffect& fx, double* ms) {
  qorbench::FrameTimer timer(false);
  double unused = 0.0;
  return timer.Measure([&] { return fx.Frame(); }, ms, &unused);
}

int ProgramsAlive() { return qor::host::CountGLObjects().programs; }

// The first frame after `step` and the one after it.
bool RunSwitch(PerformerEffect& fx, const Step& step, Row* row) {
  row->label = step.label;
  const int aliveBefore = ProgramsAlive();
  const ProgramBuilds before = qorbench::ProgramBuildsSoFar();
  if (!fx.SetParameter(step.param.c_str(), step.value) || !TimedFrame(fx, &row->firstMs)) return false;
  const ProgramBuilds afterFirst = qorbench::ProgramBuildsSoFar();
  row->builds = afterFirst - before;
  if (!TimedFrame(fx, &row->nextMs)) return false;
  row->laterLinks = (qorbench::ProgramBuildsSoFar() - afterFirst).programsLinked;
  row->programsAlive = ProgramsAlive() - aliveBefore;
  return true;
}

struct SizeResult {
  int width = 0, height = 0;
  double steadyMs = 0.0;
  std::vector<Row> rows;  // the new instance's two rows first, then the switches
};

// A new instance to a steady state, then every switch of the plan.
bool MeasureSize(int width, int height, int steadyFrames, SizeResult* out) {
  out->width = width;
  out->height = height;
  const int aliveBefore = ProgramsAlive();
  const ProgramBuilds beforeSetUp = qorbench::ProgramBuildsSoFar();
  PerformerEffect fx(width, height, kPerformerSeconds);
  if (!fx.ok()) {
    std::fprintf(stderr, "%s: cannot set up the effect at %dx%d\n", kProgram, width, height);
    return false;
  }
  Row setUp;
  setUp.label = "new instance: set-up (InitGL)";
  setUp.builds = qorbench::ProgramBuildsSoFar() - beforeSetUp;
  setUp.firstMs = fx.initGLMs();
  setUp.programsAlive = ProgramsAlive() - aliveBefore;
  Row first;
  first.label = "new instance: first frame";
  const ProgramBuilds beforeFirst = qorbench::ProgramBuildsSoFar();
  if (!TimedFrame(fx, &first.firstMs)) return false;
  first.builds = qorbench::ProgramBuildsSoFar() - beforeFirst;
  for (int i = 0; i < kWarmUpFrames; ++i) {
    if (!fx.Frame()) return false;
  }
  first.laterLinks = (qorbench::ProgramBuildsSoFar() - beforeFirst).programsLinked - first.builds.programsLinked;
  first.programsAlive = ProgramsAlive() - aliveBefore - setUp.programsAlive;
  std::vector<double> steady;
  for (int i = 0; i < steadyFrames; ++i) {
    double ms = 0.0;
    if (!TimedFrame(fx, &ms)) return false;
    steady.push_back(ms);
  }
  out->steadyMs = qorbench::Median(steady);
  first.nextMs = out->steadyMs;
  out->rows.push_back(setUp);
  out->rows.push_back(first);

  for (const Step& step : SwitchPlan(fx.effect())) {
    if (!step.timed) {
      if (!fx.SetParameter(step.param.c_str(), step.value)) return false;
      for (int i = 0; i < kSetUpFrames; ++i) {
        if (!fx.Frame()) return false;
      }
      continue;
    }
    Row row;
    if (!RunSwitch(fx, step, &row)) {
      std::fprintf(stderr, "%s: switch \"%s\" failed at %dx%d\n", kProgram, step.label.c_str(), width, height);
      return false;
    }
    out->rows.push_back(row);
    std::fprintf(stderr, "%s: %dx%d %s: %.1f ms, then %.1f ms\n", kProgram, width, height, row.label.c_str(),
                 row.firstMs, row.nextMs);
  }
  return true;
}

std::string MsText(double ms) { return ms < 0.0 ? "-" : Format("%.1f", ms); }

void PrintSize(const SizeResult& r) {
  std::printf("Switching at %dx%d (steady frame with the defaults: %.1f ms, median of the timed steady frames)\n",
              r.width, r.height, r.steadyMs);
  std::printf("  %-44s %9s %9s %7s %6s %9s %7s\n", "switch", "first ms", "steady ms", "ratio", "built", "build ms",
              "alive");
  for (const Row& row : r.rows) {
    const std::string ratio = row.firstMs > 0.0 && row.nextMs > 0.0 ? Format("%.2fx", row.firstMs / row.nextMs) : "-";
    std::string built = Format("%d", row.builds.programsLinked);
    if (row.laterLinks != 0) built += Format("+%d", row.laterLinks);
    std::printf("  %-44s %9s %9s %7s %6s %9.1f %+7d\n", row.label.c_str(), MsText(row.firstMs).c_str(),
                MsText(row.nextMs).c_str(), ratio.c_str(), built.c_str(), row.builds.buildMs, row.programsAlive);
  }
  // The switches proper start after the new instance's two rows.
  const Row* worst = nullptr;
  std::string building;
  int switchLinks = 0;
  double switchBuildMs = 0.0;
  for (size_t i = 2; i < r.rows.size(); ++i) {
    const Row& row = r.rows[i];
    if (worst == nullptr || row.firstMs - row.nextMs > worst->firstMs - worst->nextMs) worst = &row;
    const int links = row.builds.programsLinked + row.laterLinks;
    if (links > 0) building += Format("%s%s (%d)", building.empty() ? "" : ", ", row.label.c_str(), links);
    switchLinks += links;
    switchBuildMs += row.builds.buildMs;
  }
  if (worst != nullptr) {
    std::printf("  worst first-frame stall at %dx%d: %s, %.1f ms against %.1f ms (%.2fx, +%.1f ms), %d program(s) "
                "built\n",
                r.width, r.height, worst->label.c_str(), worst->firstMs, worst->nextMs,
                worst->nextMs > 0.0 ? worst->firstMs / worst->nextMs : 0.0, worst->firstMs - worst->nextMs,
                worst->builds.programsLinked);
  }
  std::printf("  switches that build programs at %dx%d: %s\n", r.width, r.height,
              building.empty() ? "none" : building.c_str());
  // What building them all at set-up would add there, in compile and link calls alone.
  std::printf("  programs the switches built: %d, %.1f ms in compile and link (set-up: %d, %.1f ms of its %.1f ms)\n\n",
              switchLinks, switchBuildMs, r.rows[0].builds.programsLinked, r.rows[0].builds.buildMs,
              r.rows[0].firstMs);
  std::fflush(stdout);
}

// The first three fields of /proc/loadavg: other work on the machine slows the frames.
std::string LoadAverage() {
  double one = 0, five = 0, fifteen = 0;
  FILE* f = std::fopen("/proc/loadavg", "r");
  const bool read = f != nullptr && std::fscanf(f, "%lf %lf %lf", &one, &five, &fifteen) == 3;
  if (f != nullptr) std::fclose(f);
  return read ? Format("%.2f %.2f %.2f", one, five, fifteen) : "unknown";
}

bool ParseSizes(const char* text, std::vector<std::pair<int, int>>* sizes) {
  sizes->clear();
  std::string list = text;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = list.find(',', start);
    const std::string item = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    int w = 0, h = 0;
    if (std::sscanf(item.c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0 || w > 8192 || h > 8192) return false;
    sizes->emplace_back(w, h);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return !sizes->empty();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<int, int>> sizes = {{480, 270}, {1920, 1080}};
  int steadyFrames = 5;
  bool shaderCache = false;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--sizes") == 0 && hasValue && ParseSizes(argv[i + 1], &sizes)) {
      ++i;
    } else if (std::strcmp(argv[i], "--steady-frames") == 0 && hasValue) {
      steadyFrames = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--shader-cache") == 0) {
      shaderCache = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--sizes WxH[,WxH...]] [--steady-frames N] [--shader-cache]\n"
                   "  default 480x270,1920x1080 and 5 steady frames (1..50) for the default frame;\n"
                   "  --shader-cache keeps Mesa's on-disk shader cache (off by default: every build pays in full)\n",
                   kProgram);
      return 1;
    }
  }
  if (steadyFrames < 1 || steadyFrames > 50) {
    std::fprintf(stderr, "%s: --steady-frames takes 1..50\n", kProgram);
    return 1;
  }
  // Programs other runs built must not come back from the disk cache, or a
  // switch would look cheaper the second time the benchmark runs. Read when
  // the context is made.
  if (!shaderCache) setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  qorbench::SelectHostTimeClock();
  qor::diagnostics::PassTimerForceEnabled(false);
  auto context = qorbench::MakeContextOrDie(kProgram);
  if (!ffglex::LoadGLEntryPointsOnce() || !qorbench::InstallProgramBuildCounter()) {
    std::fprintf(stderr, "%s: no GL entry points to count program builds with\n", kProgram);
    return 2;
  }
  std::printf("GL: %s; Mesa's shader disk cache %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
              shaderCache ? "as configured" : "off");
  std::printf("load average at the start: %s\n", LoadAverage().c_str());
  std::printf("(a still performer, the defaults but for the switch; each option walks its labels from the default\n"
              " round to it, \"Debris\" is switched with \"Material\" Auto)\n\n");
  std::fflush(stdout);

  for (const auto& size : sizes) {
    SizeResult r;
    if (!MeasureSize(size.first, size.second, steadyFrames, &r)) return 5;
    PrintSize(r);
  }
  std::printf(
      "  (first ms = wall clock of the first frame call after the switch, glFinish included; steady ms = the next\n"
      "   frame; ratio = first / steady; built = programs linked during the first frame, +N during the next;\n"
      "   build ms = time inside glCompileShader and glLinkProgram during the first frame; alive = change in\n"
      "   GL program objects over both frames. The new instance's rows: InitGL's wall clock (glFinish\n"
      "   included) and the programs it builds, and its first frame, which builds none but draws each\n"
      "   of them for the first time, against the median steady frame.)\n");
  std::printf("load average at the end: %s\n", LoadAverage().c_str());
  return 0;
}
