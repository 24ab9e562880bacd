// qor_render: renders the built-in demo performer through a plug-in with the
// headless host and writes the frames as PNGs (and a GIF/MP4 via ffmpeg), or
// as raw float files for comparing two builds of the plug-in.
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "demo_performer.h"
#include "gl_context.h"
#include "host.h"
#include "image.h"
#include "plugin_module.h"

namespace {

using qor::host::FramebufferFormat;

// Exit codes, so scripts can tell what went wrong.
enum ExitCode {
  kOk = 0,
  kUsage = 1,
  kNoContext = 2,
  kNoModule = 3,
  kNoInstance = 4,
  kFrameFailed = 5,
  kWriteFailed = 6,
  kContractBroken = 7,
};

#if defined(_WIN32)
constexpr const char* kModuleFile = "Qor_GridSkin.dll";
#else
constexpr const char* kModuleFile = "Qor_GridSkin.so";
#endif

struct Options {
  std::string plugin;
  std::string outDir = "demo_out";
  int width = 1280;
  int height = 720;
  int frames = 120;
  double minSeconds = 0.0;
  double fps = 30.0;
  float bpm = 120.0f;
  std::vector<std::pair<std::string, std::string>> settings;
  std::vector<std::pair<std::string, std::string>> environment;
  FramebufferFormat format = FramebufferFormat::RGBA8;
  int every = 1;
  bool still = false;
  bool wallClock = false;
  bool writeInput = false;
  bool listParameters = false;
  bool strict = false;
  bool video = true;
  bool raw = false;
};

void PrintUsage(FILE* to) {
  std::fprintf(to,
               "usage: qor_render [options]\n"
               "  --plugin PATH        plug-in module (default: the one built with this tool)\n"
               "  --out DIR            output folder (default demo_out)\n"
               "  --size WxH           frame size (default 1280x720)\n"
               "  --frames N           frames to render (default 120)\n"
               "  --min-seconds S      go on rendering frames until S seconds of wall-clock time\n"
               "                       have passed (for the plug-in's timed diagnostics)\n"
               "  --fps F              host frames per second; host time = frame / F (default 30)\n"
               "  --bpm B              tempo sent to the plug-in; bar phase follows time (default "
               "120)\n"
               "  --set NAME=VALUE     set a parameter by name before the first frame; VALUE is a\n"
               "                       number or, for an option parameter, one of its labels\n"
               "                       (repeatable)\n"
               "  --env NAME=VALUE     set an environment variable before the plug-in loads (under\n"
               "                       Wine the only way to set USERPROFILE or PUBLIC; repeatable)\n"
               "  --format rgba8|rgba32f  host framebuffer format (default rgba8)\n"
               "  --every K            write every K-th frame (default 1)\n"
               "  --still              keep the performer frozen at t = 0\n"
               "  --write-input        also write the performer frames (input_NNNN.png)\n"
               "  --wall-clock         leave FX_DEMO_CLOCK unset, so the effect animates on wall\n"
               "                       time instead of host time\n"
               "  --no-video           do not run ffmpeg\n"
               "  --raw                write frame_NNNN.rgba32f raw float files (see image.h)\n"
               "                       instead of PNGs; no video\n"
               "  --params             list the plug-in's parameters and exit\n"
               "  --strict             exit with %d if the plug-in breaks the GL state contract\n",
               kContractBroken);
}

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

// Returns false (after printing why) on bad arguments; sets *exitNow for --help.
bool ParseOptions(int argc, char** argv, Options* o, bool* exitNow) {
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
    } else if (arg == "--size") {
      if (!value(&v)) return false;
      if (!ParseSize(v, &o->width, &o->height)) {
        std::fprintf(stderr, "qor_render: --size wants WxH with positive numbers, not \"%s\"\n", v);
        return false;
      }
    } else if (arg == "--frames") {
      if (!value(&v)) return false;
      if (!ParseInt(v, &o->frames) || o->frames < 1) {
        std::fprintf(stderr, "qor_render: --frames wants a positive number, not \"%s\"\n", v);
        return false;
      }
    } else if (arg == "--min-seconds") {
      if (!value(&v)) return false;
      if (!ParseDouble(v, &o->minSeconds) || o->minSeconds < 0) {
        std::fprintf(stderr, "qor_render: --min-seconds wants a number of seconds, not \"%s\"\n", v);
        return false;
      }
    } else if (arg == "--fps") {
      if (!value(&v)) return false;
      if (!ParseDouble(v, &o->fps) || o->fps <= 0) {
        std::fprintf(stderr, "qor_render: --fps wants a positive number, not \"%s\"\n", v);
        return false;
      }
    } else if (arg == "--bpm") {
      if (!value(&v)) return false;
      if (!ParseDouble(v, &number) || number <= 0) {
        std::fprintf(stderr, "qor_render: --bpm wants a positive number, not \"%s\"\n", v);
        return false;
      }
      o->bpm = static_cast<float>(number);
    } else if (arg == "--set") {
      if (!value(&v)) return false;
      const char* eq = std::strchr(v, '=');
      if (!eq || eq == v || !eq[1]) {
        std::fprintf(stderr, "qor_render: --set wants NAME=VALUE, not \"%s\"\n", v);
        return false;
      }
      o->settings.emplace_back(std::string(v, eq), std::string(eq + 1));
    } else if (arg == "--env") {
      if (!value(&v)) return false;
      const char* eq = std::strchr(v, '=');
      if (!eq || eq == v) {
        std::fprintf(stderr, "qor_render: --env wants NAME=VALUE, not \"%s\"\n", v);
        return false;
      }
      o->environment.emplace_back(std::string(v, eq), std::string(eq + 1));
    } else if (arg == "--format") {
      if (!value(&v)) return false;
      if (std::strcmp(v, "rgba8") == 0) {
        o->format = FramebufferFormat::RGBA8;
      } else if (std::strcmp(v, "rgba32f") == 0) {
        o->format = FramebufferFormat::RGBA32F;
      } else {
        std::fprintf(stderr, "qor_render: --format is rgba8 or rgba32f, not \"%s\"\n", v);
        return false;
      }
    } else if (arg == "--every") {
      if (!value(&v)) return false;
      if (!ParseInt(v, &o->every) || o->every < 1) {
        std::fprintf(stderr, "qor_render: --every wants a positive number, not \"%s\"\n", v);
        return false;
      }
    } else if (arg == "--still") {
      o->still = true;
    } else if (arg == "--write-input") {
      o->writeInput = true;
    } else if (arg == "--wall-clock") {
      o->wallClock = true;
    } else if (arg == "--no-video") {
      o->video = false;
    } else if (arg == "--raw") {
      o->raw = true;
    } else if (arg == "--params") {
      o->listParameters = true;
    } else if (arg == "--strict") {
      o->strict = true;
    } else {
      std::fprintf(stderr, "qor_render: unknown option \"%s\"\n", arg.c_str());
      PrintUsage(stderr);
      return false;
    }
  }
  return true;
}

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFREG);
}

bool MakeFolder(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) return (info.st_mode & S_IFDIR) != 0;
#if defined(_WIN32)
  return _mkdir(path.c_str()) == 0;
#else
  return mkdir(path.c_str(), 0755) == 0;
#endif
}

std::string ExecutableFolder() {
#if defined(_WIN32)
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string full(path, length);
#else
  char path[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string full(path, length > 0 ? static_cast<size_t>(length) : 0);
#endif
  const size_t slash = full.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : full.substr(0, slash);
}

// The module built with this tool, wherever the build put it.
std::string DefaultPluginPath() {
  std::vector<std::string> candidates;
#if defined(QOR_DEFAULT_PLUGIN_PATH)
  candidates.push_back(QOR_DEFAULT_PLUGIN_PATH);
#endif
  const std::string here = ExecutableFolder();
  candidates.push_back(here + "/../src/" + kModuleFile);
  candidates.push_back(here + "/" + kModuleFile);
  candidates.push_back(kModuleFile);
  for (const std::string& candidate : candidates) {
    if (FileExists(candidate)) return candidate;
  }
  return candidates.front();
}

#if !defined(_WIN32)
bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  const std::string folders = path;
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(start, end - start);
    if (!folder.empty() && FileExists(folder + "/" + program)) return true;
    start = end + 1;
  }
  return false;
}

// Quotes one argument for the POSIX shell that std::system runs.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}
#endif

const char* TypeName(uint32_t type) {
  switch (type) {
    case ffgl::kTypeBoolean: return "boolean";
    case ffgl::kTypeEvent: return "event";
    case ffgl::kTypeStandard: return "standard";
    case ffgl::kTypeOption: return "option";
    case ffgl::kTypeInteger: return "integer";
    case ffgl::kTypeFile: return "file";
    case ffgl::kTypeText: return "text";
    default: return "unknown";
  }
}

void PrintParameters(const std::vector<qor::host::ParameterInfo>& parameters) {
  for (const auto& p : parameters) {
    std::printf("  %2u %-16s %-18s %-8s default %g", p.index, p.name.c_str(),
                ("\"" + p.displayName + "\"").c_str(), TypeName(p.type), p.defaultValue);
    if (p.hasRange) std::printf("  range %g..%g", p.min, p.max);
    if (!p.optionLabels.empty()) {
      std::printf("  options");
      for (size_t i = 0; i < p.optionLabels.size(); ++i) {
        std::printf("%s%s", i ? ", " : " ", p.optionLabels[i].c_str());
      }
    }
    std::printf("\n");
  }
}

// The value of a --set: a number, or the index of an option label.
bool ResolveSetting(const std::vector<qor::host::ParameterInfo>& parameters,
                    const std::string& name, const std::string& text, float* value) {
  double number = 0;
  if (ParseDouble(text.c_str(), &number)) {
    *value = static_cast<float>(number);
    return true;
  }
  for (const auto& p : parameters) {
    if (p.name != name && p.displayName != name) continue;
    for (size_t i = 0; i < p.optionLabels.size(); ++i) {
      if (p.optionLabels[i] == text) {
        *value = static_cast<float>(i);
        return true;
      }
    }
  }
  return false;
}

std::string FramePath(const std::string& folder, const char* stem, int frame,
                      const char* extension = "png") {
  char name[64];
  std::snprintf(name, sizeof(name), "/%s_%04d.%s", stem, frame, extension);
  return folder + name;
}

// One picture in the chosen file kind: PNG over a checkerboard for people, or
// the exact floats read back.
bool WriteFrame(const Options& o, const char* stem, int frame, const qor::host::Image& image,
                std::string* error) {
  if (o.raw) {
    return qor::host::WriteRaw(FramePath(o.outDir, stem, frame, "rgba32f"), image, error);
  }
  return qor::host::WritePngOverCheckerboard(FramePath(o.outDir, stem, frame), image, error);
}

// Builds demo.gif and demo.mp4 from the written frames; returns the files made.
// Windows builds leave this to the Linux renderer: they run under Wine for
// pixel comparisons, not for videos.
std::vector<std::string> MakeVideos(const Options& o) {
  std::vector<std::string> made;
#if defined(_WIN32)
  (void)o;
#else
  if (!OnPath("ffmpeg")) return made;
  const std::string frames = ShellQuote(o.outDir + "/frame_*.png");
  char rate[32];
  std::snprintf(rate, sizeof(rate), "%g", o.fps / o.every);
  const std::string input = std::string("ffmpeg -y -loglevel error -framerate ") + rate +
                            " -pattern_type glob -i " + frames;
  const int gifWidth = o.width < 640 ? o.width : 640;
  const std::string gif = o.outDir + "/demo.gif";
  const std::string gifCommand =
      input + " -vf \"scale=" + std::to_string(gifWidth) +
      ":-1:flags=lanczos,split[a][b];[a]palettegen[p];[b][p]paletteuse\" " + ShellQuote(gif);
  if (std::system(gifCommand.c_str()) == 0) made.push_back(gif);
  const std::string mp4 = o.outDir + "/demo.mp4";
  const std::string mp4Command =
      input + " -vf \"scale=trunc(iw/2)*2:trunc(ih/2)*2\" -c:v libx264 -pix_fmt yuv420p " +
      ShellQuote(mp4);
  if (std::system(mp4Command.c_str()) == 0) made.push_back(mp4);
#endif
  return made;
}

// Windows: the Win32 environment block, which the plug-in reads.
void SetEnvironment(const std::string& name, const std::string& value) {
#if defined(_WIN32)
  SetEnvironmentVariableA(name.c_str(), value.c_str());
#else
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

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

int Run(const Options& o) {
  // Offline frames come faster or slower than real time; the effect should
  // animate on the host's clock, which only FX_DEMO_CLOCK makes it follow.
  if (!o.wallClock) SetDemoClock();
  for (const auto& variable : o.environment) SetEnvironment(variable.first, variable.second);

  std::string error;
  auto context = qor::host::HeadlessGLContext::Create(&error);
  if (!context) {
    std::fprintf(stderr, "qor_render: no GL context: %s\n", error.c_str());
    return kNoContext;
  }
  const std::string pluginPath = o.plugin.empty() ? DefaultPluginPath() : o.plugin;
  auto module = qor::host::PluginModule::Load(pluginPath, &error);
  if (!module) {
    std::fprintf(stderr, "qor_render: cannot load plug-in %s: %s\n", pluginPath.c_str(),
                 error.c_str());
    return kNoModule;
  }

  qor::host::HeadlessHost host(*module);
  qor::host::PluginIdentity identity;
  if (!host.Initialise() || !host.QueryIdentity(&identity)) {
    std::fprintf(stderr, "qor_render: %s\n", host.lastError().c_str());
    return kNoModule;
  }
  const auto parameters = host.QueryParameters();
  if (o.listParameters) {
    std::printf("%s (%s), %zu parameters:\n", identity.name.c_str(), identity.uniqueId.c_str(),
                parameters.size());
    PrintParameters(parameters);
    host.Deinitialise();
    return kOk;
  }

  if (!MakeFolder(o.outDir)) {
    std::fprintf(stderr, "qor_render: cannot make output folder %s\n", o.outDir.c_str());
    return kWriteFailed;
  }
  const bool isFloat = o.format == FramebufferFormat::RGBA32F;
  if (!host.Instantiate(o.width, o.height, o.format)) {
    std::fprintf(stderr, "qor_render: cannot instantiate at %dx%d %s: %s\n", o.width, o.height,
                 isFloat ? "rgba32f" : "rgba8", host.lastError().c_str());
    return kNoInstance;
  }
  host.SetHostInfo("qor_render", "1.0");
  for (const auto& setting : o.settings) {
    float value = 0;
    if (!ResolveSetting(parameters, setting.first, setting.second, &value)) {
      std::fprintf(stderr, "qor_render: \"%s\" is neither a number nor an option of %s\n",
                   setting.second.c_str(), setting.first.c_str());
      return kUsage;
    }
    if (!host.SetParameter(setting.first, value)) {
      std::fprintf(stderr, "qor_render: cannot set %s: %s\n", setting.first.c_str(),
                   host.lastError().c_str());
      return kUsage;
    }
  }

  int written = 0;
  int rendered = 0;
  double renderSeconds = 0;
  const auto runStart = std::chrono::steady_clock::now();
  auto wallSeconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - runStart).count(); };
  for (int frame = 0; frame < o.frames || wallSeconds() < o.minSeconds; ++frame) {
    ++rendered;
    const double time = frame / o.fps;
    const qor::host::Image input =
        qor::host::RenderDemoPerformer(o.still ? 0.0 : time, o.width, o.height);
    const double bars = time * o.bpm / 60.0 / 4.0;  // four beats to the bar
    const auto start = std::chrono::steady_clock::now();
    const bool ok = host.UploadInput(input) && host.SetTime(time) &&
                    host.SetBeat(o.bpm, static_cast<float>(bars - std::floor(bars))) &&
                    host.ProcessFrame();
    const qor::host::Image output = host.ReadBack();
    const auto spent = std::chrono::steady_clock::now() - start;
    renderSeconds += std::chrono::duration<double>(spent).count();
    if (!ok) {
      std::fprintf(stderr, "qor_render: frame %d failed: %s\n", frame, host.lastError().c_str());
      return kFrameFailed;
    }
    for (const std::string& violation : host.lastContractViolations()) {
      std::fprintf(stderr, "qor_render: frame %d: %s\n", frame, violation.c_str());
    }
    if (frame % o.every != 0) continue;
    if (!WriteFrame(o, "frame", frame, output, &error) ||
        (o.writeInput && !WriteFrame(o, "input", frame, input, &error))) {
      std::fprintf(stderr, "qor_render: %s\n", error.c_str());
      return kWriteFailed;
    }
    ++written;
  }

  const size_t violations = host.contractViolationLog().size();
  const bool deinstantiated = host.DeInstantiate();
  for (size_t i = violations; i < host.contractViolationLog().size(); ++i) {
    std::fprintf(stderr, "qor_render: %s\n", host.contractViolationLog()[i].c_str());
  }
  host.Deinitialise();
  const std::vector<std::string> videos =
      o.video && !o.raw ? MakeVideos(o) : std::vector<std::string>();

  std::printf("plug-in    %s (%s) v%u.%u, API %u.%u, %zu parameters\n", identity.name.c_str(),
              identity.uniqueId.c_str(), identity.versionMajor, identity.versionMinor,
              identity.apiMajor, identity.apiMinor, parameters.size());
  std::printf("module     %s\n", pluginPath.c_str());
  std::printf("GL         %s, %s\n", context->versionString().c_str(),
              context->rendererString().c_str());
  std::printf("frames     %d at %dx%d %s, %g fps, %g bpm%s%s\n", rendered, o.width, o.height,
              isFloat ? "rgba32f" : "rgba8", o.fps, o.bpm, o.still ? ", performer still" : "",
              o.wallClock ? ", wall clock" : ", FX_DEMO_CLOCK");
  std::printf("cost       %.2f ms per frame (upload, frame call, read-back)\n",
              1000.0 * renderSeconds / rendered);
  std::printf("written    %d %s to %s\n", written, o.raw ? "raw frames" : "PNGs",
              o.outDir.c_str());
  for (const std::string& video : videos) std::printf("video      %s\n", video.c_str());
  std::printf("contract   %zu violation(s)\n", host.contractViolationLog().size());
  if (!deinstantiated) {
    std::fprintf(stderr, "qor_render: %s\n", host.lastError().c_str());
    return kFrameFailed;
  }
  if (o.strict && !host.contractViolationLog().empty()) return kContractBroken;
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool exitNow = false;
  if (!ParseOptions(argc, argv, &options, &exitNow)) return kUsage;
  if (exitNow) return kOk;
  return Run(options);
}
