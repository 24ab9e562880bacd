// Parsing qor_render's command line (see render_options.h).
#include "render/render_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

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
      "Options take their value as \"--size 320x180\" or \"--size=320x180\".\n"
      "\n"
      "footage:\n"
      "  --input PATH         a video (ProRes 4444, QuickTime Animation, VP9 WebM, PNG in MOV,\n"
      "                       H.264, ...), an animated GIF, a still (PNG, JPEG) or a numbered\n"
      "                       PNG sequence (shot_%%04d.png); without it, the demo performer\n"
      "  --output PATH        a video file (.mp4 H.264; .mov ProRes 4444; .webm VP9; .mkv\n"
      "                       FFV1; .gif), a folder/ or name_%%04d.png for PNG frames, or\n"
      "                       name.png for one frame; folders are made as needed\n"
      "  --codec NAME         another codec for the container: h264, prores, png, qtrle,\n"
      "                       vp9, ffv1\n"
      "  --depth 8|16         bits a channel written (default 8); 16 for PNG frames, name.png,\n"
      "                       .mkv (FFV1) and --codec png; ProRes 4444 keeps 10 either way.\n"
      "                       Pair with --format rgba32f to keep more than 8 bits throughout\n"
      "  --background B       flatten over checker, black, white, grey or #RRGGBB (formats\n"
      "                       without alpha use black unless told)\n"
      "  --scale F            render at the input size times F (e.g. 0.5 for a quick look)\n"
      "  --start SECONDS      start this far into the input; host time starts there too\n"
      "  --range A:B          input frames A to B (from 0; \"A:\" to the end)\n"
      "  --bar-phase P        bar phase at host time 0, from 0 to below 1 (default 0)\n"
      "  --preset FILE        parameter settings, one \"Name = value\" or \"Name = value @ TIME\"\n"
      "                       (a key, as --key) a line; what the command line says about a\n"
      "                       parameter replaces what the file says\n"
      "\n"
      "both:\n"
      "  --plugin PATH        plug-in module (default: the one built with this tool)\n"
      "  --size WxH           frame size (default: the input's; 1280x720 for the demo)\n"
      "  --frames N           frames to render (default: all; 1 into name.png; 120 for the\n"
      "                       demo and for stills into video or frames)\n"
      "  --min-seconds S      demo: go on rendering until S seconds of wall-clock time have\n"
      "                       passed (for the plug-in's timed diagnostics)\n"
      "  --fps F              frames per second; host time = start + frame / F (default: the\n"
      "                       input's; 30 for the demo, stills and PNG sequences)\n"
      "  --bpm B              tempo sent to the plug-in; bar phase follows time (default "
      "120)\n"
      "  --set NAME=VALUE     set a parameter by name before the first frame; VALUE is a\n"
      "                       number or, for an option parameter, one of its labels\n"
      "                       (repeatable), e.g. --set \"Mask_Source=Luma Key\"\n"
      "  --key NAME=VALUE@TIME  animate a parameter: its value at host time TIME, in\n"
      "                       seconds (2.5) or as a frame number (f120: frame 120 of the\n"
      "                       input, at --fps); linear between keys for ranged parameters,\n"
      "                       a step at the key for options and switches; held before the\n"
      "                       first key and after the last (repeatable; --set stays constant)\n"
      "  --format rgba8|rgba32f  host framebuffer format (default rgba8); footage deeper than\n"
      "                       8 bits reaches the plug-in as a 16-bit texture either way\n"
      "  --still              keep the demo performer frozen at the start time\n"
      "  --env NAME=VALUE     set an environment variable before the plug-in loads (under\n"
      "                       Wine the only way to set USERPROFILE or PUBLIC; repeatable)\n"
      "  --wall-clock         leave FX_DEMO_CLOCK unset, so the effect animates on wall\n"
      "                       time instead of host time\n"
      "  --quiet              no progress (on a terminal a line that updates, otherwise a\n"
      "                       line per 10 %% once a run has taken a few seconds)\n"
      "  --params             list the plug-in's parameters and exit\n"
      "  --strict             exit with %d if the plug-in breaks the GL state contract\n"
      "  --version            print the version and exit; --help, -h this text\n"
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

namespace {

// A refused value: the message says what the option wants.
struct Refused {
  std::string why;
};

[[noreturn]] void Reject(const std::string& why) { throw Refused{why}; }

// Edits between two option names (insert, delete, change, swap two
// neighbours), so "--sise" and "--frmaes" find their option.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The few lines for an argument that is no option: the nearest option, if
// one is near, and where the whole list is.
void ReportUnknown(const std::string& arg, const std::vector<std::string>& names) {
  if (arg.empty() || arg[0] != '-') {
    std::fprintf(stderr,
                 "qor_render: unexpected argument \"%s\"; every value follows its option, e.g. "
                 "--input %s\n",
                 arg.c_str(), arg.c_str());
  } else {
    const std::string name = Lower(arg.substr(0, arg.find('=')));
    std::string stem = name;
    while (!stem.empty() && stem[0] == '-') stem.erase(0, 1);
    std::string nearest;
    size_t best = std::string::npos, bestShared = 0;
    for (const std::string& candidate : names) {
      size_t distance = EditDistance(stem, candidate);
      // A cut-short name ("--fram") or one with more on the end
      // ("--version-info") is near the option it starts with.
      if ((stem.size() >= 3 && candidate.compare(0, stem.size(), stem) == 0) ||
          (candidate.size() >= 4 && stem.compare(0, candidate.size(), candidate) == 0)) {
        distance = 1;
      }
      size_t shared = 0;
      while (shared < stem.size() && shared < candidate.size() && stem[shared] == candidate[shared]) {
        ++shared;
      }
      if (distance < best || (distance == best && shared > bestShared)) {
        best = distance;
        bestShared = shared;
        nearest = candidate;
      }
    }
    std::fprintf(stderr, "qor_render: unknown option %s\n", arg.substr(0, arg.find('=')).c_str());
    if (best <= std::max<size_t>(2, stem.size() / 3)) {
      std::fprintf(stderr, "  did you mean --%s?\n", nearest.c_str());
    }
  }
  std::fprintf(stderr, "  qor_render --help lists the options\n");
}

// Applies the checks that need more than one option, and reads the preset.
bool CheckTogether(RenderOptions* o, const std::vector<std::string>& demoOnly,
                   const std::string& presetFile, bool sizeGiven, bool scaleGiven,
                   bool startGiven, int depth) {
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
    if (!ChooseOutputDepth(depth, &o->outputFormat, &error)) return Refuse(error);
    // One picture holds one frame: render just that unless told more,
    // and then say where more frames can go.
    if (o->outputFormat.kind == OutputKind::kPngSingle) {
      if (o->frames < 0) {
        o->frames = 1;
      } else if (o->frames > 1) {
        return Refuse(o->output + " holds one picture, not " + std::to_string(o->frames) +
                      " frames; for more give a folder (out/) or a pattern (out/frame_%04d.png)");
      }
    }
    // The output is moved into place only at the end, but over the input it
    // would destroy the footage it came from.
    if (!o->input.empty() && SameFile(o->input, o->output)) {
      return Refuse("--output " + o->output + " is the input file; give another name");
    }
  } else {
    if (!o->codec.empty()) return Refuse("--codec goes with --output");
    if (depth != 8) return Refuse("--depth goes with --output (PNG frames or video)");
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

}  // namespace

std::string VersionText() {
#if defined(QOR_VERSION)
  return std::string("qor_render ") + QOR_VERSION;
#else
  return "qor_render (version not set by the build)";
#endif
}

bool ParseRenderOptions(int argc, char** argv, RenderOptions* o, bool* exitNow) {
  std::string presetFile;
  std::vector<std::string> demoOnly;  // options that only the demo folder mode takes
  bool sizeGiven = false, scaleGiven = false, startGiven = false;
  int depth = 8;

  // Every option runs its action as it is met, in command-line order, so a
  // later --frames wins over an earlier one (scripts append to fixed
  // options) and --set and --key keep their order. "--name value" and
  // "--name=value" both work.
  CLI::App app("qor_render", "qor_render");
  app.set_help_flag();
  app.allow_extras();
  std::vector<std::string> names;
  auto option = [&](const char* name, std::function<void(const std::string&)> action) {
    app.add_option_function<std::string>(name, std::move(action))->trigger_on_parse();
    names.push_back(std::string(name).substr(2));
  };
  auto flag = [&](const char* name, std::function<void()> action) {
    app.add_flag_callback(name, std::move(action))->trigger_on_parse();
    names.push_back(std::string(name).substr(2));
  };
  auto demo = [&](const char* name) { demoOnly.push_back(name); };

  app.add_flag_callback("-h,--help", [] { throw CLI::CallForHelp(); })->trigger_on_parse();
  names.push_back("help");
  flag("--version", [] { throw CLI::CallForVersion(); });
  option("--plugin", [&](const std::string& v) { o->plugin = v; });
  option("--out", [&](const std::string& v) {
    o->outDir = v;
    o->outDirGiven = true;
  });
  option("--input", [&](const std::string& v) { o->input = v; });
  option("--output", [&](const std::string& v) {
    if (v.empty()) Reject("--output wants a path");
    o->output = v;
  });
  option("--codec", [&](const std::string& v) { o->codec = v; });
  option("--depth", [&](const std::string& v) {
    if (!ParseInt(v.c_str(), &depth) || (depth != 8 && depth != 16)) {
      Reject("--depth is 8 or 16 (bits a channel), not \"" + v + "\"");
    }
  });
  option("--background", [&](const std::string& v) {
    std::string error;
    if (!ParseBackground(v, &o->background, &error)) Reject(error);
  });
  option("--size", [&](const std::string& v) {
    if (!ParseSize(v, &o->width, &o->height) || o->width > kMaxFootageSide ||
        o->height > kMaxFootageSide) {
      Reject("--size wants WxH with numbers from 1 to " + std::to_string(kMaxFootageSide) +
                 ", not \"" + v + "\"");
    }
    sizeGiven = true;
  });
  option("--scale", [&](const std::string& v) {
    if (!ParseDouble(v.c_str(), &o->scale) || o->scale <= 0 || o->scale > 16) {
      Reject("--scale wants a number above 0 and up to 16, not \"" + v + "\"");
    }
    scaleGiven = true;
  });
  option("--frames", [&](const std::string& v) {
    int count = 0;
    if (!ParseInt(v.c_str(), &count) || count < 1) {
      Reject("--frames wants a positive number, not \"" + v + "\"");
    }
    o->frames = count;
  });
  option("--min-seconds", [&](const std::string& v) {
    if (!ParseDouble(v.c_str(), &o->minSeconds) || o->minSeconds < 0) {
      Reject("--min-seconds wants a number of seconds, not \"" + v + "\"");
    }
    demo("--min-seconds");
  });
  option("--env", [&](const std::string& v) {
    const size_t eq = v.find('=');
    if (eq == std::string::npos || eq == 0) Reject("--env wants NAME=VALUE, not \"" + v + "\"");
    o->environment.emplace_back(v.substr(0, eq), v.substr(eq + 1));
  });
  option("--fps", [&](const std::string& v) {
    if (!ParseDouble(v.c_str(), &o->fps) || o->fps <= 0 || o->fps > 1000) {
      Reject("--fps wants a positive number, not \"" + v + "\"");
    }
  });
  option("--start", [&](const std::string& v) {
    if (!ParseDouble(v.c_str(), &o->start) || o->start < 0) {
      Reject("--start wants seconds, 0 or more, not \"" + v + "\"");
    }
    startGiven = true;
  });
  option("--range", [&](const std::string& v) {
    long long last = -1;
    if (!ParseRange(v, &o->firstFrame, &last)) {
      Reject("--range wants A:B or A: with frame numbers from 0, not \"" + v + "\"");
    }
    if (last >= 0) o->frames = last - o->firstFrame + 1;
  });
  option("--bpm", [&](const std::string& v) {
    double number = 0;
    if (!ParseDouble(v.c_str(), &number) || number <= 0) {
      Reject("--bpm wants a positive number, not \"" + v + "\"");
    }
    o->bpm = static_cast<float>(number);
  });
  option("--bar-phase", [&](const std::string& v) {
    double number = 0;
    if (!ParseDouble(v.c_str(), &number) || number < 0 || number >= 1) {
      Reject("--bar-phase wants a number from 0 to below 1, not \"" + v + "\"");
    }
    o->barPhase = static_cast<float>(number);
  });
  option("--set", [&](const std::string& v) {
    ParameterSetting setting;
    if (!SplitSetting(v, &setting)) Reject("--set wants NAME=VALUE, not \"" + v + "\"");
    setting.origin = "--set";
    o->settings.push_back(setting);
  });
  option("--key", [&](const std::string& v) {
    ParameterSetting key;
    std::string why;
    if (!SplitKey(v, &key, &why)) Reject("--key " + v + ": " + why);
    key.origin = "--key";
    o->settings.push_back(key);
  });
  option("--preset", [&](const std::string& v) { presetFile = v; });
  option("--format", [&](const std::string& v) {
    if (v == "rgba8") {
      o->format = FramebufferFormat::RGBA8;
    } else if (v == "rgba32f") {
      o->format = FramebufferFormat::RGBA32F;
    } else {
      Reject("--format is rgba8 or rgba32f, not \"" + v + "\"");
    }
  });
  option("--every", [&](const std::string& v) {
    if (!ParseInt(v.c_str(), &o->every) || o->every < 1) {
      Reject("--every wants a positive number, not \"" + v + "\"");
    }
    demo("--every");
  });
  flag("--still", [&] { o->still = true; });
  flag("--write-input", [&] {
    o->writeInput = true;
    demo("--write-input");
  });
  flag("--wall-clock", [&] { o->wallClock = true; });
  flag("--no-video", [&] {
    o->video = false;
    demo("--no-video");
  });
  flag("--raw", [&] {
    o->raw = true;
    demo("--raw");
  });
  flag("--params", [&] { o->listParameters = true; });
  flag("--strict", [&] { o->strict = true; });
  flag("--quiet", [&] { o->quiet = true; });

  // CLI11 reads "--name=" as a name without its value and takes the next
  // word instead ("--plugin= --frames 3" would load "--frames").
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] != nullptr ? argv[i] : "";
    if (arg.size() > 3 && arg.compare(0, 2, "--") == 0 && arg.back() == '=') {
      std::fprintf(stderr, "qor_render: %s needs a value\n", arg.substr(0, arg.size() - 1).c_str());
      return false;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    PrintUsage(stdout);
    *exitNow = true;
    return true;
  } catch (const CLI::CallForVersion&) {
    std::printf("%s\n", VersionText().c_str());
    *exitNow = true;
    return true;
  } catch (const Refused& refused) {
    std::fprintf(stderr, "qor_render: %s\n", refused.why.c_str());
    return false;
  } catch (const CLI::ArgumentMismatch& e) {
    // "--frames: 1 required TEXT missing": the option came last.
    const std::string what = e.what();
    std::fprintf(stderr, "qor_render: %s needs a value\n", what.substr(0, what.find(':')).c_str());
    return false;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "qor_render: %s\n  qor_render --help lists the options\n", e.what());
    return false;
  }
  const std::vector<std::string> extras = app.remaining();
  if (!extras.empty()) {
    ReportUnknown(extras.front(), names);
    return false;
  }
  return CheckTogether(o, demoOnly, presetFile, sizeGiven, scaleGiven, startGiven, depth);
}

}  // namespace qor::host
