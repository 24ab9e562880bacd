// qor_render's command line: the options, their defaults and the usage text.
// Two modes: the demo folder (--out, the built-in performer as PNGs or raw
// floats) and footage (--output, any input through the plug-in into a video
// file or PNG frames).
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "ffgl_host/host.h"
#include "media/footage_writer.h"
#include "media/image_ops.h"
#include "render/render_parameters.h"

namespace qor::host {

// Exit codes, so scripts can tell what went wrong.
enum ExitCode {
  kOk = 0,
  kUsage = 1,  // bad option, unknown parameter or label, not a number, bad preset
  kNoContext = 2,
  kNoModule = 3,  // the plug-in does not load or initialise
  kNoInstance = 4,
  kFrameFailed = 5,  // the plug-in failed a frame
  kWriteFailed = 6,  // an output folder cannot be made, the encoder failed
  kContractBroken = 7,
  kInputMissing = 8,       // no such input, or it cannot be read
  kInputUnreadable = 9,    // not a picture or video that can be decoded
  kInputUnsupported = 10,  // a codec or stream kind there is no decoder for
  kNoFfmpeg = 11,          // the ffmpeg program is needed and missing
  kInterrupted = 130,
};

struct RenderOptions {
  std::string plugin;
  // Demo folder mode.
  std::string outDir = "demo_out";
  bool outDirGiven = false;
  int every = 1;
  bool writeInput = false;
  bool video = true;
  bool raw = false;
  // Footage mode.
  std::string input;
  std::string output;
  std::string codec;
  OutputFormat outputFormat;
  Background background;
  bool quiet = false;
  // Both.
  int width = 0;  // 0: the input's size (1280x720 for the demo performer)
  int height = 0;
  double scale = 1.0;
  long long frames = -1;  // -1: all (120 for the demo performer and stills)
  double minSeconds = 0.0;  // demo: go on until this much wall time has passed
  double fps = 0.0;       // 0: the input's rate (30 for the demo performer)
  double start = 0.0;
  long long firstFrame = -1;
  float bpm = 120.0f;
  float barPhase = 0.0f;
  std::vector<ParameterSetting> settings;  // preset file lines first, then --set and --key
  std::vector<std::pair<std::string, std::string>> environment;  // --env, set before the plug-in loads
  FramebufferFormat format = FramebufferFormat::RGBA8;
  bool still = false;
  bool wallClock = false;
  bool listParameters = false;
  bool strict = false;

  bool footageMode() const { return !output.empty(); }
};

void PrintUsage(FILE* to);

// "qor_render 1.0.0": what --version prints.
std::string VersionText();

// Fills *options from the command line (CLI11: "--name value" and
// "--name=value"; a later option wins over an earlier one); false, after
// printing why in a few lines, on bad arguments. Sets *exitNow for --help
// and --version. A plug-in path left empty is for the caller to choose.
bool ParseRenderOptions(int argc, char** argv, RenderOptions* options, bool* exitNow);

}  // namespace qor::host
