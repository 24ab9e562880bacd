// An IMAG_GridSkin on the shared in-process driver, fed the demo performer,
// for benchmarks that read the effect object's own state.
#pragma once

#include <GL/glew.h>

#include <memory>
#include <utility>

#include "bench_support.h"
#include "in_process/in_process_effect.h"
#include "media/image.h"
#include "plugin/imag_gridskin.h"
#include "render/demo_performer.h"

namespace qorbench {

// An RGBA8 host framebuffer and an RGBA8 input texture holding the demo
// performer at one moment, as hosts send them; host time moves on by 1/60 s
// per frame call.
class PerformerEffect {
 public:
  PerformerEffect(int width, int height, double performerSeconds = 1.0)
      : PerformerEffect(std::make_unique<IMAG_GridSkin>(), width, height, performerSeconds) {}

  bool ok() const { return ok_; }
  // Wall clock of the GL set-up (the host framebuffer made, then InitGL),
  // glFinish included.
  double initGLMs() const { return initGLMs_; }

  bool SetParameter(const char* name, float value) { return driver_.SetParam(name, value); }

  // The performer at another moment, for the next frame calls.
  void ShowPerformer(double seconds) {
    driver_.Upload(qor::host::RenderDemoPerformer(seconds, driver_.width(), driver_.height()), false);
  }

  double time() const { return time_; }

  bool Frame() {
    time_ += 1.0 / 60.0;
    driver_.SetTime(time_);
    return driver_.Frame();
  }

  IMAG_GridSkin& effect() { return *effect_; }
  const IMAG_GridSkin& effect() const { return *effect_; }
  GLuint framebuffer() const { return driver_.framebuffer(); }

 private:
  PerformerEffect(std::unique_ptr<IMAG_GridSkin> effect, int width, int height, double performerSeconds)
      : effect_(effect.get()), driver_(std::move(effect), width, height, false) {
    ShowPerformer(performerSeconds);
    glFinish();
    const double start = NowSeconds();
    ok_ = driver_.Attach();
    glFinish();
    initGLMs_ = (NowSeconds() - start) * 1000.0;
  }

  IMAG_GridSkin* effect_;  // owned by driver_
  qor::host::InProcessEffect driver_;
  double time_ = 1.0;
  double initGLMs_ = 0.0;
  bool ok_ = false;
};

}  // namespace qorbench
