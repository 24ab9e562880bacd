// Raw float picture files: the host's frames exactly as read back, for
// comparing the Linux and Windows builds pixel for pixel (see image.h).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "media/image.h"

namespace qor::host {
namespace {

constexpr char kMagic[8] = {'Q', 'O', 'R', 'R', 'G', 'B', 'A', 'F'};
// Larger than any frame a GL 4.1 driver must render; a corrupt header beyond
// it is refused before anything is allocated.
constexpr uint32_t kMaxSide = 16384;

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Both targets (x86-64 Linux and Windows) are little-endian, so the floats
// and sizes go to the file as they sit in memory.
static_assert(sizeof(float) == 4, "raw frames hold 32-bit floats");

}  // namespace

bool WriteRaw(const std::string& path, const Image& image, std::string* error) {
  if (image.empty()) return Fail(error, "cannot write an empty picture to " + path);
  if (image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
    return Fail(error, "the picture's size does not match its pixels, not written to " + path);
  }
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return Fail(error, "cannot open " + path + " for writing");
  const uint32_t size[2] = {static_cast<uint32_t>(image.width),
                            static_cast<uint32_t>(image.height)};
  const size_t floats = image.rgba.size();
  if (std::fwrite(kMagic, 1, sizeof(kMagic), file.get()) != sizeof(kMagic) ||
      std::fwrite(size, sizeof(uint32_t), 2, file.get()) != 2 ||
      std::fwrite(image.rgba.data(), sizeof(float), floats, file.get()) != floats) {
    return Fail(error, "cannot write " + path);
  }
  // fclose flushes; a full disk shows up only there.
  if (std::fclose(file.release()) != 0) return Fail(error, "cannot write " + path);
  return true;
}

bool ReadRaw(const std::string& path, Image* image, std::string* error) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return Fail(error, "cannot open " + path);
  char magic[sizeof(kMagic)];
  uint32_t size[2] = {0, 0};
  if (std::fread(magic, 1, sizeof(magic), file.get()) != sizeof(magic) ||
      std::memcmp(magic, kMagic, sizeof(kMagic)) != 0 ||
      std::fread(size, sizeof(uint32_t), 2, file.get()) != 2) {
    return Fail(error, path + " is not a raw float picture");
  }
  if (size[0] == 0 || size[1] == 0 || size[0] > kMaxSide || size[1] > kMaxSide) {
    return Fail(error, path + " has an impossible size");
  }
  Image read(static_cast<int>(size[0]), static_cast<int>(size[1]));
  const size_t floats = read.rgba.size();
  if (std::fread(read.rgba.data(), sizeof(float), floats, file.get()) != floats) {
    return Fail(error, path + " is cut short");
  }
  *image = std::move(read);
  return true;
}

}  // namespace qor::host
