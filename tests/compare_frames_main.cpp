// qor_compare_frames: the raw float frames (qor_render --raw) of one take
// rendered twice, on two GL drivers, compared pixel for pixel.
//
//   qor_compare_frames TAKE FOLDER_A FOLDER_B [--max-diff T] [--allow N]
//
// Prints one line of counts; exits 0 when no more than N pixel-frames
// (default 0) have a channel more than T apart (default 0.1), 1 when more
// do, 2 when frames are missing, of another size or unreadable.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frame_difference.h"
#include "media/image.h"

namespace fs = std::filesystem;

namespace {

int Usage() {
  std::fprintf(stderr, "usage: qor_compare_frames TAKE FOLDER_A FOLDER_B [--max-diff T] [--allow N]\n");
  return 2;
}

std::vector<std::string> RawFrameNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("frame_", 0) == 0 && entry.path().extension() == ".rgba32f") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// A number of at least 0, or false.
bool ParseNumber(const char* text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text, &end);
  return end != text && *end == '\0' && *value >= 0 && *value < 1e18;
}

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) return Usage();
  const std::string take = argv[1];
  const fs::path folderA = argv[2], folderB = argv[3];
  double maxDiff = 0.1, allowed = 0;
  for (int i = 4; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    double* value = option == "--max-diff" ? &maxDiff : option == "--allow" ? &allowed : nullptr;
    if (!value || !ParseNumber(argv[i + 1], value)) return Usage();
  }
  const std::vector<std::string> names = RawFrameNames(folderA);
  if (names.empty()) {
    std::fprintf(stderr, "%s: no frame_*.rgba32f in %s\n", take.c_str(), folderA.c_str());
    return 2;
  }
  qortest::FrameDifference d(maxDiff);
  qor::host::Image a, b;
  std::string error;
  for (const std::string& name : names) {
    if (!qor::host::ReadRaw((folderA / name).string(), &a, &error) ||
        !qor::host::ReadRaw((folderB / name).string(), &b, &error)) {
      std::fprintf(stderr, "%s: %s\n", take.c_str(), error.c_str());
      return 2;
    }
    if (!d.Add(a, b)) {
      std::fprintf(stderr, "%s: %s is %dx%d in %s, %dx%d in %s\n", take.c_str(), name.c_str(), a.width,
                   a.height, folderA.c_str(), b.width, b.height, folderB.c_str());
      return 2;
    }
  }
  std::printf("%-8s %d frames, %lld pixel-frames: %lld differ (%.3f%%), %lld by more than 1/255, "
              "%lld by more than 0.1; largest %.3g",
              take.c_str(), d.frames, static_cast<long long>(d.pixels), static_cast<long long>(d.differing),
              100.0 * static_cast<double>(d.differing) / static_cast<double>(d.pixels),
              static_cast<long long>(d.aboveStep), static_cast<long long>(d.aboveTenth), d.largest);
  if (d.largestFrame >= 0) std::printf(" (%s at x %d, y %d from the bottom)", names[d.largestFrame].c_str(), d.largestX, d.largestY);
  std::printf("\n");
  if (static_cast<double>(d.aboveLimit) > allowed) {
    std::printf("%-8s FAIL: %lld pixel-frames differ by more than %g (allowed: %.0f)\n", take.c_str(),
                static_cast<long long>(d.aboveLimit), maxDiff, allowed);
    return 1;
  }
  return 0;
}
