// Per-screen-tile lists of the debris pieces that can touch the tile: a
// 96-bit mask per tile in an unsigned-integer texture, read texel by texel.
#pragma once

#include "kit/gl.h"

namespace qor::debris {

// Output pixels per tile side (about); the grid always covers the output.
constexpr int kTilePixels = 16;

class TileBins {
 public:
  TileBins() = default;
  ~TileBins() = default;  // GL objects go only through Release
  TileBins(const TileBins&) = delete;
  TileBins& operator=(const TileBins&) = delete;

  // Makes the grid for an output of the given size, keeping it when the
  // grid is unchanged. False (and empty) when GL cannot make it.
  bool EnsureFor(int outputWidth, int outputHeight);
  void Release();

  GLuint Framebuffer() const { return fbo_; }
  GLuint Texture() const { return texture_; }
  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  double MemoryBytes() const { return static_cast<double>(columns_) * rows_ * 16.0; }

 private:
  GLuint fbo_ = 0;
  GLuint texture_ = 0;
  int columns_ = 0;
  int rows_ = 0;
};

}  // namespace qor::debris
