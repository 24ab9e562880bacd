// Render target creation and release (see render_target.h).
#include "kit/render_target.h"

#include "kit/gl_scopes.h"

namespace ffglex {

bool RenderTarget::Create(int width, int height, GLenum internalFormat) {
  if (fbo_ != 0) return false;
  if (width <= 0 || height <= 0) return false;
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (maxSize > 0 && (width > maxSize || height > maxSize)) return false;

  width_ = width;
  height_ = height;
  format_ = internalFormat;
  glGenFramebuffers(1, &fbo_);
  if (fbo_ == 0) {
    Release();
    return false;
  }
  glGenTextures(1, &texture_);
  if (texture_ == 0) {
    Release();
    return false;
  }
  {
    Scoped2DTextureBinding textureBinding(texture_);
    // A huge or exotic size can fail to allocate; drain old errors first so
    // the check below sees only this allocation.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_RGBA, type, nullptr);
    const bool allocated = glGetError() == GL_NO_ERROR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (!allocated) {
      glBindTexture(GL_TEXTURE_2D, 0);
      Release();
      return false;
    }
  }
  bool complete = false;
  {
    ScopedFBOBinding fboBinding(fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  if (!complete) {
    Release();
    return false;
  }
  return true;
}

void RenderTarget::Release() {
  width_ = 0;
  height_ = 0;
  if (fbo_ != 0) glDeleteFramebuffers(1, &fbo_);
  if (renderbuffer_ != 0) glDeleteRenderbuffers(1, &renderbuffer_);
  if (texture_ != 0) glDeleteTextures(1, &texture_);
  fbo_ = 0;
  renderbuffer_ = 0;
  texture_ = 0;
}

double RenderTarget::MemoryBytes() const {
  if (texture_ == 0) return 0.0;
  const double bytesPerTexel = format_ == GL_RGBA8 ? 4.0 : format_ == GL_RGBA16F ? 8.0 : 16.0;
  return static_cast<double>(width_) * height_ * bytesPerTexel;
}

GLuint CreateMultiTextureFramebuffer(const GLuint* textures, int count) {
  constexpr int kMaxTextures = 8;
  GLint maxDrawBuffers = 0;
  glGetIntegerv(GL_MAX_DRAW_BUFFERS, &maxDrawBuffers);
  if (textures == nullptr || count <= 0 || count > kMaxTextures || count > maxDrawBuffers) return 0;
  for (int i = 0; i < count; ++i) {
    if (textures[i] == 0 || !glIsTexture(textures[i])) return 0;
  }
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  if (fbo == 0) return 0;
  bool complete = false;
  {
    ScopedFBOBinding binding(fbo);
    GLenum buffers[kMaxTextures];
    for (int i = 0; i < count; ++i) {
      buffers[i] = static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i);
      glFramebufferTexture2D(GL_FRAMEBUFFER, buffers[i], GL_TEXTURE_2D, textures[i], 0);
    }
    glDrawBuffers(count, buffers);
    complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  if (!complete) {
    glDeleteFramebuffers(1, &fbo);
    return 0;
  }
  return fbo;
}

}  // namespace ffglex
