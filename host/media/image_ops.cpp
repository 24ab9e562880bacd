// Resizing and flattening of host pictures (see image_ops.h).
#include "media/image_ops.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace qor::host {
namespace {

float Clamp01(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

Image ResizeImage(const Image& image, int width, int height) {
  if (image.empty() || width <= 0 || height <= 0) return Image();
  if (image.width == width && image.height == height) return image;
  Image out(width, height);
  out.depth = image.depth;
  const float sx = static_cast<float>(image.width) / width;
  const float sy = static_cast<float>(image.height) / height;
  for (int y = 0; y < height; ++y) {
    const float fy = std::clamp((y + 0.5f) * sy - 0.5f, 0.0f, image.height - 1.0f);
    const int y0 = static_cast<int>(fy);
    const int y1 = std::min(y0 + 1, image.height - 1);
    const float wy = fy - y0;
    for (int x = 0; x < width; ++x) {
      const float fx = std::clamp((x + 0.5f) * sx - 0.5f, 0.0f, image.width - 1.0f);
      const int x0 = static_cast<int>(fx);
      const int x1 = std::min(x0 + 1, image.width - 1);
      const float wx = fx - x0;
      const float* a = image.at(x0, y0);
      const float* b = image.at(x1, y0);
      const float* c = image.at(x0, y1);
      const float* d = image.at(x1, y1);
      float* o = out.at(x, y);
      for (int k = 0; k < 4; ++k) {
        const float top = a[k] + (b[k] - a[k]) * wx;
        const float bottom = c[k] + (d[k] - c[k]) * wx;
        o[k] = top + (bottom - top) * wy;
      }
    }
  }
  return out;
}

bool ParseBackground(const std::string& text, Background* background, std::string* error) {
  Background result;
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const float grey = lower == "white" ? 1.0f : lower == "grey" || lower == "gray" ? 0.5f : 0.0f;
  if (lower == "checker") {
    result.kind = Background::Kind::kChecker;
  } else if (lower == "black" || lower == "white" || lower == "grey" || lower == "gray") {
    result.kind = Background::Kind::kColour;
    result.rgb[0] = result.rgb[1] = result.rgb[2] = grey;
  } else {
    const std::string hex = !lower.empty() && lower[0] == '#' ? lower.substr(1) : lower;
    bool valid = hex.size() == 6;
    for (size_t i = 0; valid && i < 3; ++i) {
      const int high = HexDigit(hex[2 * i]);
      const int low = HexDigit(hex[2 * i + 1]);
      valid = high >= 0 && low >= 0;
      if (valid) result.rgb[i] = (high * 16 + low) / 255.0f;
    }
    if (!valid) {
      if (error) {
        *error = "--background is checker, black, white, grey or a colour #RRGGBB, not \"" +
                 text + "\"";
      }
      return false;
    }
    result.kind = Background::Kind::kColour;
  }
  if (background) *background = result;
  return true;
}

float CheckerboardShade(int x, int y, int width, int height) {
  const int square = std::max(8, std::min(width, height) / 24);
  return ((x / square) + (y / square)) % 2 == 0 ? 0.6f : 0.4f;
}

Image Flatten(const Image& image, const Background& background) {
  if (background.kind == Background::Kind::kNone) return image;
  Image out(image.width, image.height);
  out.depth = image.depth;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const float* p = image.at(x, y);
      float* o = out.at(x, y);
      const float a = Clamp01(p[3]);
      for (int c = 0; c < 3; ++c) {
        const float behind = background.kind == Background::Kind::kChecker
                                 ? CheckerboardShade(x, y, image.width, image.height)
                                 : background.rgb[c];
        o[c] = Clamp01((std::isnan(p[c]) ? 0.0f : p[c]) + behind * (1.0f - a));
      }
      o[3] = 1.0f;
    }
  }
  return out;
}

}  // namespace qor::host
