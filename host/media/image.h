// A picture in host memory: premultiplied RGBA floats, rows bottom-up as GL
// stores them, plus PNG output for people, PNG input for comparisons, and a
// raw float file that every build can write, with or without libpng.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qor::host {

struct Image {
  Image() = default;
  // A transparent black picture of the given size (sizes of 0 or less give
  // an empty picture).
  Image(int w, int h) {
    if (w <= 0 || h <= 0) return;
    width = w;
    height = h;
    rgba.assign(static_cast<size_t>(w) * h * 4, 0.0f);
  }

  int width = 0;
  int height = 0;
  // width * height * 4 floats, premultiplied, nominally 0..1. Row 0 is the
  // bottom row, as glReadPixels returns it and as texture uploads expect.
  std::vector<float> rgba;
  // Bits per channel of the source (8 or 16). The host uploads a deeper
  // picture as a 16-bit texture, so 10- to 16-bit footage keeps its steps.
  int depth = 8;

  bool empty() const { return width <= 0 || height <= 0; }
  // Pixel (x, y) with y counted from the bottom; no bounds check.
  float* at(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
  const float* at(int x, int y) const {
    return &rgba[(static_cast<size_t>(y) * width + x) * 4];
  }
};

// PNG files go through libpng; a build without it (see CMakeLists.txt) still
// has these functions, and they fail with a message.

// Writes the picture as an RGBA PNG of 8 or 16 bits a channel with straight
// (un-premultiplied) colour, top row first as PNG viewers expect, marked
// sRGB so that readers take 16-bit values as they are. Values are clamped to
// 0..1, NaN becomes 0.
bool WritePng(const std::string& path, const Image& image, std::string* error = nullptr,
              int bits = 8);

// Writes the picture composited over a mid-grey checkerboard as an opaque RGB
// PNG, so a person can see where it is transparent or partly transparent.
bool WritePngOverCheckerboard(const std::string& path, const Image& image,
                              std::string* error = nullptr);

// Reads any PNG libpng understands into a premultiplied picture with rows
// bottom-up, values as stored (no gamma applied: a 16-bit file without a
// gamma chunk is not taken for linear light), depth 16 for a 16-bit file.
// WritePng followed by ReadPng gives the picture back to within rounding.
bool ReadPng(const std::string& path, Image* image, std::string* error = nullptr);

// Raw float files (image_raw.cpp, in every build): the exact floats of the
// picture, so frames of two builds can be compared bit for bit. Layout, all
// little-endian: the 8 bytes "QORRGBAF", uint32 width, uint32 height, then
// width * height * 4 float32 (premultiplied RGBA), rows bottom-up.
bool WriteRaw(const std::string& path, const Image& image, std::string* error = nullptr);
bool ReadRaw(const std::string& path, Image* image, std::string* error = nullptr);

}  // namespace qor::host
