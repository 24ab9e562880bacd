// Scoped GL bindings: each changes one piece of GL state and puts the
// default (or the saved value) back when it leaves scope, so the host's
// context comes back as it was handed to us.
#pragma once

#include "kit/gl.h"

namespace ffglex {

// Binds a framebuffer for drawing and reading; restores the previous draw
// and read bindings.
class ScopedFBOBinding {
 public:
  explicit ScopedFBOBinding(GLuint fbo) {
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  }
  ~ScopedFBOBinding() { EndScope(); }
  void EndScope() {
    if (ended_) return;
    ended_ = true;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(prevDraw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(prevRead_));
  }
  ScopedFBOBinding(const ScopedFBOBinding&) = delete;
  ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

 private:
  GLint prevDraw_ = 0;
  GLint prevRead_ = 0;
  bool ended_ = false;
};

// Selects a texture unit; goes back to unit 0, the default.
class ScopedSamplerActivation {
 public:
  explicit ScopedSamplerActivation(GLuint unit) { glActiveTexture(GL_TEXTURE0 + unit); }
  ~ScopedSamplerActivation() { glActiveTexture(GL_TEXTURE0); }
  ScopedSamplerActivation(const ScopedSamplerActivation&) = delete;
  ScopedSamplerActivation& operator=(const ScopedSamplerActivation&) = delete;
};

// Binds a 2D texture on the active unit; unbinds it on exit.
class Scoped2DTextureBinding {
 public:
  explicit Scoped2DTextureBinding(GLuint texture) { glBindTexture(GL_TEXTURE_2D, texture); }
  ~Scoped2DTextureBinding() { glBindTexture(GL_TEXTURE_2D, 0); }
  Scoped2DTextureBinding(const Scoped2DTextureBinding&) = delete;
  Scoped2DTextureBinding& operator=(const Scoped2DTextureBinding&) = delete;
};

// Makes a program current; no program is current afterwards.
class ScopedShaderBinding {
 public:
  explicit ScopedShaderBinding(GLuint program) { glUseProgram(program); }
  ~ScopedShaderBinding() { glUseProgram(0); }
  ScopedShaderBinding(const ScopedShaderBinding&) = delete;
  ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;
};

// Binds a vertex array; none is bound afterwards.
class ScopedVAOBinding {
 public:
  explicit ScopedVAOBinding(GLuint vao) { glBindVertexArray(vao); }
  ~ScopedVAOBinding() { glBindVertexArray(0); }
  ScopedVAOBinding(const ScopedVAOBinding&) = delete;
  ScopedVAOBinding& operator=(const ScopedVAOBinding&) = delete;
};

// Binds a buffer to a target; unbinds it on exit.
class ScopedBufferBinding {
 public:
  ScopedBufferBinding(GLenum target, GLuint buffer) : target_(target) { glBindBuffer(target, buffer); }
  ~ScopedBufferBinding() { glBindBuffer(target_, 0); }
  ScopedBufferBinding(const ScopedBufferBinding&) = delete;
  ScopedBufferBinding& operator=(const ScopedBufferBinding&) = delete;

 private:
  GLenum target_;
};

// A logic op on the colour writes for the length of a scope (integer targets
// only: float targets ignore it); back to off and GL_COPY on exit, the
// defaults a host expects.
class ScopedLogicOp {
 public:
  explicit ScopedLogicOp(GLenum op) {
    glEnable(GL_COLOR_LOGIC_OP);
    glLogicOp(op);
  }
  ~ScopedLogicOp() {
    glLogicOp(GL_COPY);
    glDisable(GL_COLOR_LOGIC_OP);
  }
  ScopedLogicOp(const ScopedLogicOp&) = delete;
  ScopedLogicOp& operator=(const ScopedLogicOp&) = delete;
};

// Saves the viewport and restores it on exit.
class ScopedViewport {
 public:
  ScopedViewport() { glGetIntegerv(GL_VIEWPORT, saved_); }
  const GLint* Saved() const { return saved_; }
  ~ScopedViewport() { glViewport(saved_[0], saved_[1], saved_[2], saved_[3]); }
  ScopedViewport(const ScopedViewport&) = delete;
  ScopedViewport& operator=(const ScopedViewport&) = delete;

 private:
  GLint saved_[4] = {0, 0, 0, 0};
};

// Binds a texture on a unit for the length of a pass, then unbinds it and
// returns to unit 0.
inline void BindTextureUnit(GLuint unit, GLuint texture) {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, texture);
}

class ScopedTextureUnits {
 public:
  ScopedTextureUnits() = default;
  ~ScopedTextureUnits() { Release(); }
  void Bind(GLuint unit, GLuint texture) {
    BindTextureUnit(unit, texture);
    if (unit < 32) mask_ |= (1u << unit);
  }
  void Release() {
    for (GLuint unit = 0; mask_ != 0; ++unit, mask_ >>= 1) {
      if (mask_ & 1u) BindTextureUnit(unit, 0);
    }
    glActiveTexture(GL_TEXTURE0);
  }
  ScopedTextureUnits(const ScopedTextureUnits&) = delete;
  ScopedTextureUnits& operator=(const ScopedTextureUnits&) = delete;

 private:
  unsigned mask_ = 0;
};

}  // namespace ffglex
