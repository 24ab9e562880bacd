// Parsing qor_render's command line (see render_options.h).
#include "render/render_options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "media/file_system.h"
#include "media/footage.h"

namespace qor::host {
namespace {

bool ParseInt(const char* text, int* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (!text[0] || *end || value < -1000000000L || value > 1000000000L) return false;
  *out = static_cast<int>(value);
  return true;
}

bool ParseDouble(const char* text, double* out) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (!text[0] || *end || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

bool ParseSize(const std::string& text, int* w, int* h) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  return ParseInt(text.substr(0, x).c_str(), w) && ParseInt(text.substr(x + 1).c_str(), h) &&
         *w > 0 && *h > 0;
}

// "A:B" or "A:" (to the end), frame numbers from 0.
bool ParseRange(const std::string& text, long long* first, long long* last) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  int a = 0, b = -1;
  if (!ParseInt(text.substr(0, colon).c_str(), &a) || a < 0) return false;
  const std::string end = text.substr(colon + 1);
  if (!end.empty() && (!ParseInt(end.c_str(), &b) || b < a)) return false;
  *first = a;
  *last = b;
  return true;
}

bool Refuse(const std::string& why) {
  std::fprintf(stderr, "qor_render: %s\n", why.c_str());
  return false;
}

}  // namespace

void PrintUsage(FILE* to) {
  std::fprintf(
      to,
      "usage: qor_render [options]                       the demo performer into a folder\n"
      "       qor_render --input PATH --output PATH [options]   your footage into a file\n"
      "\n"
      "footage:\n"
      "  --input PATH         a video (ProRes 4444, QuickTime Animation, VP9 WebM, PNG in MOV,\n"
      "                       H.264, ...), an animated GIF, a still (PNG, JPEG) or a numbered\n"
      "                       PNG sequence (shot_%%04d.png); without it, the demo performer\n"
      "  --output PATH        a video file (.mp4 H.264; .mov ProRes 4444; .webm VP9; .mkv\n"
      "                       FFV1; .gif), a folder/ or name_%%04d.png for PNG frames, or\n"
      "                       name.png for a one-frame render; folders are made as needed\n"
      "  --codec NAME         another codec for the container: h264, prores, png, qtrle,\n"
      "                       vp9, ffv1\n"
      "  --background B       flatten over checker, black, white, grey or #RRGGBB (formats\n"
      "                       without alpha use black unless told)\n"
      "  --scale F            render at the input size times F (e.g. 0.5 for a quick look)\n"
      "  --start SECONDS      start this far into the input; host time starts there too\n"
      "  --range A:B          input frames A to B (from 0; \"A:\" to the end)\n"
      "  --bar-phase P        bar phase at host time 0, from 0 to below 1 (default 0)\n"
      "  --preset FILE        parameter settings, one \"Name = value\" or \"Name = value @ TIME\"\n"
      "                       (a key, as --key) a line; what the command line says about a\n"
      "                       parameter replaces what the file says\n"
      "  --quiet              no progress line\n"
      "\n"
      "both:\n"
      "  --plugin PATH        plug-in module (default: the one built with this tool)\n"
      "  --size WxH           frame size (default: the input's; 1280x720 for the demo)\n"
      "  --frames N           frames to render (default: all; 120 for the demo and stills)\n"
      "  --min-seconds S      demo: go on rendering until S seconds of wall-clock time have\n"
      "                       passed (for the plug-in's timed diagnostics)\n"
      "  --fps F              frames per second; host time = start + frame / F (default: the\n"
      "                       input's; 30 for the demo, stills and PNG sequences)\n"
      "  --bpm B              tempo sent to the plug-in; bar phase follows time (default "
      "120)\n"
      "  --set NAME=VALUE     set a parameter by name before the first frame; VALUE is a\n"
      "                       number or, for an option parameter, one of its labels\n"
      "                       (repeatable), e.g. --set \"Mask_Source=Luma Key\"\n"      "  --key NAME=VALUE@TIME  animate a parameter: its value at host time TIME, in\n"
      "                       seconds (2.5) or as a frame number (f120: frame 120 of the\n"
      "                       input, at --fps); linear between keys for ranged parameters,\n"
      "                       a step at the key for options and switches; held before the\n"
      "                       first key and after the last (repeatable; --set stays constant)\n"
      "  --format rgba8|rgba32f  host framebuffer format (default rgba8)\n"
      "  --still              keep the demo performer frozen at the start time\n"
      "  --env NAME=VALUE     set an environment variable before the plug-in loads (under\n"
      "                       Wine the only way to set USERPROFILE or PUBLIC; repeatable)\n"
      "  --wall-clock         leave FX_DEMO_CLOCK unset, so the effect animates on wall\n"
      "                       time instead of host time\n"
      "  --params             list the plug-in's parameters and exit\n"
      "  --strict             exit with %d if the plug-in breaks the GL state contract\n"
      "\n"
      "demo folder (without --output):\n"
      "  --out DIR            output folder (default demo_out)\n"
      "  --every K            write every K-th frame (default 1)\n"
      "  --write-input        also write the performer frames (input_NNNN.png)\n"
      "  --no-video           do not run ffmpeg\n"
      "  --raw                write frame_NNNN.rgba32f raw float files (see image.h)\n"
      "                       instead of PNGs; no video\n"
      "\n"
      "exit codes: 0 done, 1 usage or parameter, 2 no GL context, 3 plug-in does not load,\n"
      "4 no instance, 5 frame failed, 6 cannot write the output, 7 GL state contract (with\n"
      "--strict), 8 input missing or unreadable, 9 input not a picture or video, 10\n"
      "unsupported codec, 11 ffmpeg missing, 130 interrupted\n",
      kContractBroken);
}

bool ParseRenderOptions(int argc, char** argv, RenderOptions* o, bool* exitNow) {
  std::string presetFile;
  std::vector<std::string> demoOnly;  // options that only the demo folder mode takes
  bool sizeGiven = false, scaleGiven = false, startGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char** out) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "qor_render: %s needs a value\n", arg.c_str());
        return false;
      }
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    double number = 0;
    int count = 0;
    if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout);
      *exitNow = true;
      return true;
    } else if (arg == "--plugin") {
      if (!value(&v)) return false;
      o->plugin = v;
    } else if (arg == "--out") {
      if (!value(&v)) return false;
      o->outDir = v;
      o->outDirGiven = true;
    } else if (arg == "--input") {
      if (!value(&v)) return false;
      o->input = v;
    } else if (arg == "--output") {
      if (!value(&v)) return false;
      if (!v[0]) return Refuse("--output wants a path");
      o->output = v;
    } else if (arg == "--codec") {
      if (!value(&v)) return false;
      o->codec = v;
    } else if (arg == "--background") {
      if (!value(&v)) return false;
      std::string error;
      if (!ParseBackground(v, &o->background, &error)) return Refuse(error);
    } else if (arg == "--size") {
      if (!value(&v)) return false;
      if (!ParseSize(v, &o->width, &o->height) || o->width > kMaxFootageSide ||
          o->height > kMaxFootageSide) {
        return Refuse(std::string("--size wants WxH with numbers from 1 to ") +
                      std::to_string(kMaxFootageSide) + ", not \"" + v + "\"");
      }
      sizeGiven = true;
    } else if (arg == "--scale") {
      if (!value(&v)) return false;
      if (!ParseDouble(v, &o->scale) || o->scale <= 0 || o->scale > 16) {
        return Refuse(std::string("--scale wants a number above 0 and up to 16, not \"") + v +
                      "\"");
      }
      scaleGiven = true;
    } else if (arg == "--frames") {
      if (!value(&v)) return false;
      if (!ParseInt(v, &count) || count < 1) {
        return Refuse(std::string("--frames wants a positive number, not \"") + v + "\"");
      }
      o->frames = count;
    } else if (arg == "--min-seconds") {
      if (!value(&v)) return false;
      if (!ParseDouble(v, &o->minSeconds) || o->minSeconds < 0) {
        return Refuse(std::string("--min-seconds wants a number of seconds, not \"") + v + "\"");
      }
      demoOnly.push_back(arg);
    } else if (arg == "--env") {
      if (!value(&v)) return false;
      const char* eq = std::strchr(v, '=');
      if (eq == nullptr || eq == v) return Refuse(std::string("--env wants NAME=VALUE, not \"") + v + "\"");
      o->environment.emplace_back(std::string(v, eq), std::string(eq + 1));
    } else if (arg == "--fps") {
      if (!value(&v)) return false;
      if (!ParseDouble(v, &o->fps) || o->fps <= 0 || o->fps > 1000) {
        return Refuse(std::string("--fps wants a positive number, not \"") + v + "\"");
      }
    } else if (arg == "--start") {
      if (!value(&v)) return false;
      if (!ParseDouble(v, &o->start) || o->start < 0) {
        return Refuse(std::string("--start wants seconds, 0 or more, not \"") + v + "\"");
      }
      startGiven = true;
    } else if (arg == "--range") {
      if (!value(&v)) return false;
      long long last = -1;
      if (!ParseRange(v, &o->firstFrame, &last)) {
        return Refuse(std::string("--range wants A:B or A: with frame numbers from 0, not \"") +
                      v + "\"");
      }
      if (last >= 0) o->frames = last - o->firstFrame + 1;
    } else if (arg == "--bpm") {
      if (!value(&v)) return false;
      if (!ParseDouble(v, &number) || number <= 0) {
        return Refuse(std::string("--bpm wants a positive number, not \"") + v + "\"");
      }
      o->bpm = static_cast<float>(number);
    } else if (arg == "--bar-phase") {
      if (!value(&v)) return false;
      if (!ParseDouble(v, &number) || number < 0 || number >= 1) {
        return Refuse(std::string("--bar-phase wants a number from 0 to below 1, not \"") + v +
                      "\"");
      }
      o->barPhase = static_cast<float>(number);
    } else if (arg == "--set") {
      if (!value(&v)) return false;
      ParameterSetting setting;
      if (!SplitSetting(v, &setting)) {
        return Refuse(std::string("--set wants NAME=VALUE, not \"") + v + "\"");
      }
      setting.origin = "--set";
      o->settings.push_back(setting);
    } else if (arg == "--key") {
      if (!value(&v)) return false;
      ParameterSetting key;
      std::string why;
      if (!SplitKey(v, &key, &why)) return Refuse(std::string("--key ") + v + ": " + why);
      key.origin = "--key";
      o->settings.push_back(key);
    } else if (arg == "--preset") {
      if (!value(&v)) return false;
      presetFile = v;
    } else if (arg == "--format") {
      if (!value(&v)) return false;
      if (std::strcmp(v, "rgba8") == 0) {
        o->format = FramebufferFormat::RGBA8;
      } else if (std::strcmp(v, "rgba32f") == 0) {
        o->format = FramebufferFormat::RGBA32F;
      } else {
        return Refuse(std::string("--format is rgba8 or rgba32f, not \"") + v + "\"");
      }
    } else if (arg == "--every") {
      if (!value(&v)) return false;
      if (!ParseInt(v, &o->every) || o->every < 1) {
        return Refuse(std::string("--every wants a positive number, not \"") + v + "\"");
      }
      demoOnly.push_back(arg);
    } else if (arg == "--still") {
      o->still = true;
    } else if (arg == "--write-input") {
      o->writeInput = true;
      demoOnly.push_back(arg);
    } else if (arg == "--wall-clock") {
      o->wallClock = true;
    } else if (arg == "--no-video") {
      o->video = false;
      demoOnly.push_back(arg);
    } else if (arg == "--raw") {
      o->raw = true;
      demoOnly.push_back(arg);
    } else if (arg == "--params") {
      o->listParameters = true;
    } else if (arg == "--strict") {
      o->strict = true;
    } else if (arg == "--quiet") {
      o->quiet = true;
    } else {
      std::fprintf(stderr, "qor_render: unknown option \"%s\"\n", arg.c_str());
      PrintUsage(stderr);
      return false;
    }
  }

  if (!o->input.empty() && o->output.empty() && !o->listParameters) {
    return Refuse("--input needs --output: the file or folder to write");
  }
  if (o->footageMode()) {
    if (o->outDirGiven) return Refuse("--out is the demo folder; with --output leave it out");
    if (!demoOnly.empty()) {
      return Refuse(demoOnly.front() + " belongs to the demo folder (--out), not to --output");
    }
    std::string error;
    if (!ChooseOutputFormat(o->output, o->codec, &o->outputFormat, &error)) return Refuse(error);
    // The output is moved into place only at the end, but over the input it
    // would destroy the footage it came from.
    if (!o->input.empty() && SameFile(o->input, o->output)) {
      return Refuse("--output " + o->output + " is the input file; give another name");
    }
  } else if (!o->codec.empty()) {
    return Refuse("--codec goes with --output");
  }
  if (sizeGiven && scaleGiven) return Refuse("give --size or --scale, not both");
  if (startGiven && o->firstFrame >= 0) return Refuse("give --start or --range, not both");
  if (!presetFile.empty()) {
    std::vector<ParameterSetting> fromFile;
    std::string error;
    if (!ReadPresetFile(presetFile, &fromFile, &error)) return Refuse(error);
    o->settings.insert(o->settings.begin(), fromFile.begin(), fromFile.end());
  }
  return true;
}

}  // namespace qor::host
