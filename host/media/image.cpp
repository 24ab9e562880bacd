// PNG input and output for host pictures, through libpng's simplified API.
#include "media/image.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "media/image_ops.h"

namespace qor::host {
namespace {

uint8_t ToByte(float v) {
  if (!(v > 0.0f)) return 0;  // also catches NaN
  if (v >= 1.0f) return 255;
  return static_cast<uint8_t>(std::lround(v * 255.0f));
}

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// PNG stores the top row first; a negative row stride makes libpng walk our
// bottom-up buffer from its last row.
bool WriteBytes(const std::string& path, int width, int height, uint32_t format,
                const std::vector<uint8_t>& pixels, int channels, std::string* error) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(width);
  png.height = static_cast<png_uint_32>(height);
  png.format = format;
  const png_int_32 stride = -static_cast<png_int_32>(width * channels);
  if (!png_image_write_to_file(&png, path.c_str(), 0, pixels.data(), stride, nullptr)) {
    return Fail(error, "cannot write " + path + ": " + png.message);
  }
  return true;
}

bool CheckSize(const Image& image, std::string* error) {
  if (image.empty()) return Fail(error, "empty picture");
  if (image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
    return Fail(error, "picture data does not match its size");
  }
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const Image& image, std::string* error) {
  if (!CheckSize(image, error)) return false;
  std::vector<uint8_t> bytes(image.rgba.size());
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    const float a = image.rgba[i + 3];
    const float inverse = a > 1e-6f ? 1.0f / a : 0.0f;
    for (int c = 0; c < 3; ++c) bytes[i + c] = ToByte(image.rgba[i + c] * inverse);
    bytes[i + 3] = ToByte(a);
  }
  return WriteBytes(path, image.width, image.height, PNG_FORMAT_RGBA, bytes, 4, error);
}

bool WritePngOverCheckerboard(const std::string& path, const Image& image, std::string* error) {
  if (!CheckSize(image, error)) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(image.width) * image.height * 3);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const float* p = image.at(x, y);
      const float board = CheckerboardShade(x, y, image.width, image.height);
      const float a = std::clamp(std::isnan(p[3]) ? 0.0f : p[3], 0.0f, 1.0f);
      uint8_t* out = &bytes[(static_cast<size_t>(y) * image.width + x) * 3];
      for (int c = 0; c < 3; ++c) out[c] = ToByte(p[c] + board * (1.0f - a));
    }
  }
  return WriteBytes(path, image.width, image.height, PNG_FORMAT_RGB, bytes, 3, error);
}

bool ReadPng(const std::string& path, Image* image, std::string* error) {
  if (!image) return Fail(error, "no picture to read into");
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    return Fail(error, "cannot read " + path + ": " + png.message);
  }
  png.format = PNG_FORMAT_RGBA;
  const int width = static_cast<int>(png.width);
  const int height = static_cast<int>(png.height);
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(png));
  const png_int_32 stride = -static_cast<png_int_32>(width * 4);
  if (!png_image_finish_read(&png, nullptr, bytes.data(), stride, nullptr)) {
    const std::string why = png.message;
    png_image_free(&png);
    return Fail(error, "cannot decode " + path + ": " + why);
  }
  Image result(width, height);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    const float a = bytes[i + 3] / 255.0f;
    for (int c = 0; c < 3; ++c) result.rgba[i + c] = bytes[i + c] / 255.0f * a;
    result.rgba[i + 3] = a;
  }
  *image = std::move(result);
  return true;
}

}  // namespace qor::host
