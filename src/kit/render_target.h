// A framebuffer with one colour texture of a given size and internal format,
// linear filtering, clamp to edge, no mipmaps.
#pragma once

#include "kit/gl.h"

namespace ffglex {

class RenderTarget {
 public:
  RenderTarget() = default;
  ~RenderTarget() = default;  // GL objects go only through Release
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  // Fails when this target already holds a framebuffer, when a name cannot
  // be made or when the framebuffer is incomplete; a failure leaves the
  // target empty.
  bool Create(int width, int height, GLenum internalFormat);
  // Harmless on an empty target.
  void Release();
  // Release, then Create.
  bool Recreate(int width, int height, GLenum internalFormat) {
    Release();
    return Create(width, height, internalFormat);
  }

  GLuint GetFBOHandle() const { return fbo_; }
  GLuint GetTextureHandle() const { return texture_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  GLenum GetFormat() const { return format_; }
  bool HasFramebuffer() const { return fbo_ != 0; }
  // Bytes of texture memory held.
  double MemoryBytes() const;

 private:
  int width_ = 0;
  int height_ = 0;
  GLenum format_ = 0;
  GLuint fbo_ = 0;
  GLuint renderbuffer_ = 0;  // never filled; kept so release mirrors creation
  GLuint texture_ = 0;
};

// A framebuffer that draws into `count` colour textures at once (texture i on
// colour attachment i, each a draw buffer). Returns 0, leaving nothing
// behind, when a texture is missing or the framebuffer is incomplete, so a
// caller never keeps a framebuffer it cannot draw into. The framebuffer
// bindings are as they were on return.
GLuint CreateMultiTextureFramebuffer(const GLuint* textures, int count);

}  // namespace ffglex
