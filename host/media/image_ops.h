// Operations on host pictures that qor_render needs between a decoder, the
// plug-in and an encoder: resizing and flattening over a background.
#pragma once

#include <string>

#include "media/image.h"

namespace qor::host {

// Bilinear resize of a premultiplied picture (pixel centres mapped onto
// pixel centres, edges clamped); the picture itself when the size matches.
Image ResizeImage(const Image& image, int width, int height);

// What a picture without alpha is flattened over.
struct Background {
  enum class Kind { kNone, kChecker, kColour };
  Kind kind = Kind::kNone;
  float rgb[3] = {0.0f, 0.0f, 0.0f};
};

// "checker", "black", "white", "grey", "#RRGGBB" or "RRGGBB".
bool ParseBackground(const std::string& text, Background* background, std::string* error);

// The grey level of the checkerboard behind pixel (x, y) of a picture of the
// given size; squares scale with the picture so the pattern reads the same
// at any size.
float CheckerboardShade(int x, int y, int width, int height);

// The picture composited over the background: every alpha becomes 1. A kNone
// background leaves the picture as it is. NaN counts as 0.
Image Flatten(const Image& image, const Background& background);

}  // namespace qor::host
