// An IMAG_GridSkin driven in-process, white-box, as the kit's dispatcher
// drives it: for benchmarks that read the effect object's own state.
#pragma once

#include <GL/glew.h>

#include "bench_support.h"
#include "kit/gl_loader.h"
#include "media/image.h"
#include "plugin/imag_gridskin.h"
#include "render/demo_performer.h"

namespace qorbench {

// An RGBA8 host framebuffer and an RGBA8 input texture holding the demo
// performer at one moment, as hosts send them; host time moves on by 1/60 s
// per frame call.
class InProcessEffect {
 public:
  InProcessEffect(int width, int height, double performerSeconds = 1.0) : width_(width), height_(height) {
    glGenTextures(1, &fboTexture_);
    glBindTexture(GL_TEXTURE_2D, fboTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fboTexture_, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    const qor::host::Image picture = qor::host::RenderDemoPerformer(performerSeconds, width, height);
    glGenTextures(1, &input_);
    glBindTexture(GL_TEXTURE_2D, input_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_FLOAT, picture.rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    record_ = ffgl::TextureRecord{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                  static_cast<uint32_t>(width), static_cast<uint32_t>(height), input_};

    const ffgl::Viewport viewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    ok_ = ffglex::LoadGLEntryPointsOnce();
    glFinish();
    const double start = NowSeconds();
    ok_ = ok_ && effect_.InitGL(&viewport) == ffgl::kSuccess;
    glFinish();
    initGLMs_ = (NowSeconds() - start) * 1000.0;
  }

  ~InProcessEffect() {
    if (ok_) effect_.DeInitGL();
    glDeleteFramebuffers(1, &fbo_);
    glDeleteTextures(1, &fboTexture_);
    glDeleteTextures(1, &input_);
  }

  InProcessEffect(const InProcessEffect&) = delete;
  InProcessEffect& operator=(const InProcessEffect&) = delete;

  bool ok() const { return ok_; }
  // Wall clock of the GL set-up (InitGL), glFinish included.
  double initGLMs() const { return initGLMs_; }

  bool SetParameter(const char* name, float value) {
    const int index = effect_.FindParamIndex(name);
    return index >= 0 && effect_.SetFloatParameter(static_cast<uint32_t>(index), value) == ffgl::kSuccess;
  }

  // The performer at another moment, for the next frame calls.
  void ShowPerformer(double seconds) {
    const qor::host::Image picture = qor::host::RenderDemoPerformer(seconds, width_, height_);
    glBindTexture(GL_TEXTURE_2D, input_);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_FLOAT, picture.rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
  }

  double time() const { return time_; }

  bool Frame() {
    time_ += 1.0 / 60.0;
    effect_.SetTime(time_);
    ffgl::TextureRecord* inputs[1] = {&record_};
    ffgl::ProcessOpenGLStruct frame{1, inputs, fbo_};
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width_, height_);
    const bool done = effect_.ProcessOpenGL(&frame) == ffgl::kSuccess;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return done;
  }

  IMAG_GridSkin& effect() { return effect_; }
  const IMAG_GridSkin& effect() const { return effect_; }
  GLuint framebuffer() const { return fbo_; }

 private:
  IMAG_GridSkin effect_;
  int width_, height_;
  double time_ = 1.0;
  double initGLMs_ = 0.0;
  bool ok_ = false;
  GLuint fbo_ = 0, fboTexture_ = 0, input_ = 0;
  ffgl::TextureRecord record_{};
};

}  // namespace qorbench
