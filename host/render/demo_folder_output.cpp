// The demo folder of qor_render (see demo_folder_output.h).
#include "render/demo_folder_output.h"

#include <cstdio>

#if !defined(_WIN32)
#include "media/child_process.h"
#endif

namespace qor::host {
namespace {

std::string FramePath(const std::string& folder, const char* stem, long long frame,
                      const char* extension) {
  char name[64];
  std::snprintf(name, sizeof(name), "/%s_%04lld.%s", stem, frame, extension);
  return folder + name;
}

// One picture in the chosen file kind: PNG over a checkerboard for people,
// or the exact floats read back.
bool WriteOne(const DemoFolderOptions& o, const char* stem, long long frame, const Image& image,
              std::string* error) {
  if (o.raw) return WriteRaw(FramePath(o.folder, stem, frame, "rgba32f"), image, error);
  return WritePngOverCheckerboard(FramePath(o.folder, stem, frame, "png"), image, error);
}

#if !defined(_WIN32)
// ffmpeg expands the pattern itself (glob(3)); the folder's own
// metacharacters must stay literal.
std::string GlobEscape(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

bool RunFfmpeg(const std::vector<std::string>& args) {
  std::string output, error;
  return RunForOutput(args, &output, &error);
}
#endif

}  // namespace

bool WriteDemoFrame(const DemoFolderOptions& options, long long frame, const Image& output,
                    const Image& input, int* written, std::string* error) {
  if (frame % options.every != 0) return true;
  if (!WriteOne(options, "frame", frame, output, error)) return false;
  if (options.writeInput && !WriteOne(options, "input", frame, input, error)) return false;
  ++*written;
  return true;
}

std::vector<std::string> MakeDemoVideos(const DemoFolderOptions& o) {
  std::vector<std::string> made;
#if !defined(_WIN32)
  if (!ProgramOnPath("ffmpeg")) return made;
  char rate[32];
  std::snprintf(rate, sizeof(rate), "%g", o.fps / o.every);
  const std::vector<std::string> input = {"ffmpeg", "-y", "-loglevel", "error", "-framerate",
                                          rate, "-pattern_type", "glob", "-i",
                                          GlobEscape(o.folder) + "/frame_*.png"};
  const int gifWidth = o.width < 640 ? o.width : 640;
  std::vector<std::string> gif = input;
  gif.insert(gif.end(), {"-vf",
                         "scale=" + std::to_string(gifWidth) +
                             ":-1:flags=lanczos,split[a][b];[a]palettegen[p];[b][p]paletteuse",
                         "file:" + o.folder + "/demo.gif"});
  if (RunFfmpeg(gif)) made.push_back(o.folder + "/demo.gif");
  std::vector<std::string> mp4 = input;
  mp4.insert(mp4.end(), {"-vf", "scale=trunc(iw/2)*2:trunc(ih/2)*2", "-c:v", "libx264",
                         "-pix_fmt", "yuv420p", "file:" + o.folder + "/demo.mp4"});
  if (RunFfmpeg(mp4)) made.push_back(o.folder + "/demo.mp4");
#else
  (void)o;
#endif
  return made;
}

}  // namespace qor::host
