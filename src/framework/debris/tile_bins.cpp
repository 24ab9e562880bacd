// Tile-bin target creation (see tile_bins.h).
#include "framework/debris/tile_bins.h"

#include "kit/gl_scopes.h"

namespace qor::debris {

bool TileBins::EnsureFor(int outputWidth, int outputHeight) {
  if (outputWidth <= 0 || outputHeight <= 0) return false;
  const int columns = (outputWidth + kTilePixels - 1) / kTilePixels;
  const int rows = (outputHeight + kTilePixels - 1) / kTilePixels;
  if (fbo_ != 0 && columns == columns_ && rows == rows_) return true;
  Release();
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (maxSize > 0 && (columns > maxSize || rows > maxSize)) return false;

  glGenTextures(1, &texture_);
  glGenFramebuffers(1, &fbo_);
  if (texture_ == 0 || fbo_ == 0) {
    Release();
    return false;
  }
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  {
    ffglex::Scoped2DTextureBinding binding(texture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32UI, columns, rows, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, nullptr);
    // Integer textures are complete only with nearest filtering.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  bool complete = glGetError() == GL_NO_ERROR;
  if (complete) {
    ffglex::ScopedFBOBinding binding(fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  if (!complete) {
    Release();
    return false;
  }
  columns_ = columns;
  rows_ = rows;
  return true;
}

void TileBins::Release() {
  if (fbo_ != 0) glDeleteFramebuffers(1, &fbo_);
  if (texture_ != 0) glDeleteTextures(1, &texture_);
  fbo_ = 0;
  texture_ = 0;
  columns_ = 0;
  rows_ = 0;
}

}  // namespace qor::debris
