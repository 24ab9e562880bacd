// qor_render: takes footage (a clip, a still, a PNG sequence, or the built-in
// demo performer) through a plug-in with the headless host, frame by frame
// as a VJ host would, and writes a video file or PNG frames, or the demo
// folder of PNGs or raw float files for comparing two builds.
#include <algorithm>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "ffgl_host/gl_context.h"
#include "ffgl_host/host.h"
#include "ffgl_host/plugin_module.h"
#include "media/file_system.h"
#include "media/footage.h"
#include "media/footage_writer.h"
#include "render/demo_folder_output.h"
#include "render/plugin_location.h"
#include "render/render_options.h"
#include "render/render_parameters.h"
#include "render/render_progress.h"

namespace {

using namespace qor::host;

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

void SetDemoClock() {
#if defined(_WIN32)
  // The plug-in reads the Win32 environment block (GetEnvironmentVariable),
  // so set it there rather than in the C run time's copy.
  if (GetEnvironmentVariableA("FX_DEMO_CLOCK", nullptr, 0) == 0) {
    SetEnvironmentVariableA("FX_DEMO_CLOCK", "1");
  }
#else
  setenv("FX_DEMO_CLOCK", "1", 0);
#endif
}

// Windows: the Win32 environment block, which the plug-in reads.
void SetEnvironment(const std::string& name, const std::string& value) {
#if defined(_WIN32)
  SetEnvironmentVariableA(name.c_str(), value.c_str());
#else
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

int ExitCodeFor(FootageError error) {
  switch (error) {
    case FootageError::kMissing: return kInputMissing;
    case FootageError::kUnreadable: return kInputUnreadable;
    case FootageError::kUnsupported: return kInputUnsupported;
    case FootageError::kNoFfmpeg: return kNoFfmpeg;
    case FootageError::kNone: break;
  }
  return kInputUnreadable;
}

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "qor_render: %s\n", message.c_str());
  return code;
}

FootageRequest MakeFootageRequest(const RenderOptions& o) {
  FootageRequest request;
  request.path = o.input;
  request.width = o.width;
  request.height = o.height;
  request.scale = o.scale;
  request.fps = o.fps;
  request.start = o.start;
  request.firstFrame = o.firstFrame;
  request.frames = o.frames;
  // A run held open for a wall-clock time has no frame count of its own.
  if (o.minSeconds > 0 && o.input.empty()) request.frames = 1LL << 40;
  return request;
}

// Bar phase at a host time: the tempo's bars (four beats each) counted from
// the given phase at time 0.
float BarPhase(double seconds, float bpm, float phaseAtZero) {
  const double bars = seconds * bpm / 60.0 / 4.0 + phaseAtZero;
  return static_cast<float>(bars - std::floor(bars));
}

int Run(const RenderOptions& o) {
  // Offline frames come faster or slower than real time; the effect should
  // animate on the host's clock, which only FX_DEMO_CLOCK makes it follow.
  if (!o.wallClock) SetDemoClock();
  for (const auto& variable : o.environment) SetEnvironment(variable.first, variable.second);

  // Input first: a missing file is the cheapest mistake to report.
  std::unique_ptr<FootageReader> footage;
  if (!o.listParameters) {
    FootageFailure failure;
    footage = o.input.empty() ? OpenDemoFootage(MakeFootageRequest(o), o.still, &failure)
                              : OpenFootage(MakeFootageRequest(o), &failure);
    if (!footage) return Fail(ExitCodeFor(failure.kind), failure.message);
  }

  std::string error;
  auto context = HeadlessGLContext::Create(&error);
  if (!context) return Fail(kNoContext, "no GL context: " + error);
  const std::string pluginPath = o.plugin.empty() ? DefaultPluginPath() : o.plugin;
  auto module = PluginModule::Load(pluginPath, &error);
  if (!module) return Fail(kNoModule, "cannot load plug-in " + pluginPath + ": " + error);

  HeadlessHost host(*module);
  PluginIdentity identity;
  if (!host.Initialise() || !host.QueryIdentity(&identity)) {
    return Fail(kNoModule, host.lastError());
  }
  const auto parameters = host.QueryParameters();
  if (o.listParameters) {
    std::printf("%s (%s), %zu parameters:\n", identity.name.c_str(), identity.uniqueId.c_str(),
                parameters.size());
    PrintParameters(stdout, parameters);
    host.Deinitialise();
    return kOk;
  }
  const FootageInfo& info = footage->info();
  ResolvedSettings settings;
  if (!ResolveSettings(parameters, o.settings, info.fps, &settings, &error)) {
    return Fail(kUsage, error);
  }
  std::unique_ptr<FootageWriter> writer;
  DemoFolderOptions demo;
  if (o.footageMode()) {
    OutputRequest request;
    request.path = o.output;
    request.format = o.outputFormat;
    request.width = info.width;
    request.height = info.height;
    request.fps = info.fps;
    request.fpsText = info.fpsText;
    request.background = o.background;
    writer = OpenFootageWriter(request, &error);
    if (!writer) return Fail(kWriteFailed, error);
  } else {
    demo = DemoFolderOptions{o.outDir, o.every, o.raw, o.writeInput, info.fps, info.width};
    if (!MakeFolders(o.outDir, &error)) {
      return Fail(kWriteFailed, "cannot make output folder " + o.outDir + " (" + error + ")");
    }
  }

  const bool isFloat = o.format == FramebufferFormat::RGBA32F;
  if (!host.Instantiate(info.width, info.height, o.format)) {
    return Fail(kNoInstance, "cannot instantiate at " + std::to_string(info.width) + "x" +
                                 std::to_string(info.height) + (isFloat ? " rgba32f" : " rgba8") +
                                 ": " + host.lastError());
  }
  host.SetHostInfo("qor_render", "1.0");
  for (const ResolvedSetting& setting : settings.constants) {
    if (!host.SetParameter(setting.index, setting.value)) {
      return Fail(kUsage, "cannot set " + setting.name + ": " + host.lastError());
    }
  }

  // What is about to happen, before the first frame, so a long run shows
  // at once what it is doing.
  const long long framesWanted = o.frames > 0 ? o.frames : 120;
  std::printf("plug-in    %s (%s) v%u.%u, API %u.%u, %zu parameters\n", identity.name.c_str(),
              identity.uniqueId.c_str(), identity.versionMajor, identity.versionMinor,
              identity.apiMajor, identity.apiMinor, parameters.size());
  std::printf("module     %s\n", pluginPath.c_str());
  std::printf("GL         %s, %s\n", context->versionString().c_str(),
              context->rendererString().c_str());
  if (writer) {
    std::printf("input      %s, %s%s\n", info.description.c_str(),
                info.hasAlpha ? "with alpha" : "no alpha",
                info.depth > 8 ? (", " + std::to_string(info.depth) + " bits").c_str() : "");
  }
  std::string planned = o.minSeconds > 0 ? "for " + DecimalText(o.minSeconds) + " s"
                        : info.frameCount == 1 ? std::string("1 frame")
                        : info.frameCount >= 0 ? std::to_string(info.frameCount) + " frames"
                                               : "every frame";
  std::printf("render     %s at %dx%d %s, %g fps, %g bpm%s%s\n", planned.c_str(), info.width,
              info.height, isFloat ? "rgba32f" : "rgba8", info.fps, o.bpm,
              o.still ? ", performer still" : "",
              o.wallClock ? ", wall clock" : ", FX_DEMO_CLOCK");
  for (const ParameterTrack& track : settings.tracks) {
    std::printf("animated   %s, %zu key(s), %s\n", track.name().c_str(), track.keyCount(),
                track.shape() == ParameterTrack::Shape::kStep ? "stepped" : "linear");
  }
  if (info.depth > 8 && !isFloat) {
    std::printf("note       the rgba8 framebuffer keeps 8 of the input's %d bits; --format "
                "rgba32f keeps them\n", info.depth);
  }
  std::fflush(stdout);

  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  RenderProgress progress(o.minSeconds > 0 ? -1 : info.frameCount,
                          ChooseProgressStyle(o.quiet));
  long long frames = 0;
  int written = 0;
  double renderSeconds = 0;
  double firstTime = info.start, lastTime = info.start;
  Image input;
  const auto runStart = std::chrono::steady_clock::now();
  for (;;) {
    const double runSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count();
    if (o.minSeconds > 0 && frames >= framesWanted && runSeconds >= o.minSeconds) break;
    double time = 0;
    if (!footage->Next(&input, &time, &error)) {
      if (error.empty()) break;
      progress.Finish();
      return Fail(kInputUnreadable, o.input + ": " + error);
    }
    if (frames == 0) firstTime = time;
    lastTime = time;
    // Keyed parameters follow the frame's host time.
    for (const ParameterTrack& track : settings.tracks) {
      if (!host.SetParameter(track.index(), track.ValueAt(time))) {
        progress.Finish();
        return Fail(kFrameFailed, "frame " + std::to_string(frames) + ": cannot set " +
                                      track.name() + ": " + host.lastError());
      }
    }
    const auto start = std::chrono::steady_clock::now();
    const bool ok = host.UploadInput(input) && host.SetTime(time) &&
                    host.SetBeat(o.bpm, BarPhase(time, o.bpm, o.barPhase)) && host.ProcessFrame();
    const Image output = host.ReadBack();
    renderSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) {
      progress.Finish();
      return Fail(kFrameFailed, "frame " + std::to_string(frames) + " failed: " +
                                    host.lastError());
    }
    for (const std::string& violation : host.lastContractViolations()) {
      progress.Finish();
      std::fprintf(stderr, "qor_render: frame %lld: %s\n", frames, violation.c_str());
    }
    const bool stored = writer ? writer->Write(output, &error)
                               : WriteDemoFrame(demo, frames, output, input, &written, &error);
    if (!stored) {
      progress.Finish();
      return Fail(kWriteFailed, error);
    }
    ++frames;
    // A run held open for a time is done when both its frames and its time are.
    progress.Update(frames, o.minSeconds > 0
                                ? std::min(static_cast<double>(frames) / framesWanted,
                                           runSeconds / o.minSeconds)
                                : -1.0);
    if (g_interrupted) {
      progress.Finish();
      return Fail(kInterrupted, writer ? "interrupted; nothing written to " + o.output
                                       : std::string("interrupted"));
    }
  }
  progress.Finish();
  const double wallSeconds = progress.elapsedSeconds();

  const size_t violations = host.contractViolationLog().size();
  const bool deinstantiated = host.DeInstantiate();
  for (size_t i = violations; i < host.contractViolationLog().size(); ++i) {
    std::fprintf(stderr, "qor_render: %s\n", host.contractViolationLog()[i].c_str());
  }
  host.Deinitialise();
  if (frames == 0) return Fail(kInputUnreadable, "the input gave no frames");
  if (writer && !writer->Finish(&error)) return Fail(kWriteFailed, error);
  const std::vector<std::string> videos =
      !writer && o.video && !o.raw ? MakeDemoVideos(demo) : std::vector<std::string>();

  std::printf("frames     %lld rendered\n", frames);
  if (writer) {
    std::printf("host time  %.3f s to %.3f s\n", firstTime, lastTime);
  }
  std::printf("cost       %.2f ms per frame (upload, frame call, read-back)\n",
              1000.0 * renderSeconds / frames);
  std::printf("speed      %.1f frames per second overall, %s for %lld frames\n",
              wallSeconds > 0 ? frames / wallSeconds : 0.0, ClockText(wallSeconds).c_str(),
              frames);
  if (writer) {
    const int stored = StoredDepth(o.outputFormat);
    std::printf("written    %s (%s%s%s)\n", writer->destination().c_str(),
                o.outputFormat.label.c_str(),
                o.background.kind != Background::Kind::kNone || !o.outputFormat.alpha
                    ? ", flattened"
                    : ", with alpha",
                stored > 8 ? (", " + std::to_string(stored) + " bits").c_str() : "");
  } else {
    std::printf("written    %d %s to %s\n", written, o.raw ? "raw frames" : "PNGs",
                o.outDir.c_str());
  }
  for (const std::string& video : videos) std::printf("video      %s\n", video.c_str());
  std::printf("contract   %zu violation(s)\n", host.contractViolationLog().size());
  if (!deinstantiated) return Fail(kFrameFailed, host.lastError());
  if (o.strict && !host.contractViolationLog().empty()) return kContractBroken;
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  RenderOptions options;
  bool exitNow = false;
  if (!ParseRenderOptions(argc, argv, &options, &exitNow)) return kUsage;
  if (exitNow) return kOk;
  return Run(options);
}
