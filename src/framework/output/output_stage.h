// The output stage: at a reduced render scale the main pass draws into a
// scale target from the shared pool, and the blit draws it over the host's
// viewport. Owns the pool holder, the scale target's recorded size and the
// lazily built blit program.
#pragma once

#include "framework/frame_inputs.h"
#include "framework/pass_program.h"
#include "framework/render_target_pool.h"
#include "kit/render_target.h"

namespace qor::framework {

class OutputStage {
 public:
  OutputStage() = default;
  OutputStage(const OutputStage&) = delete;
  OutputStage& operator=(const OutputStage&) = delete;

  // The scale target at the render size, with the blit program built on
  // first need; null (and the recorded size 0) when either is unavailable.
  const ffglex::RenderTarget* PrepareScaleTarget(const FrameInputs& in);
  // Draws the scale target over the host framebuffer at the current viewport.
  void RunBlit(const FrameInputs& in);
  // Frees the blit program, returns the scale target to the pool and clears
  // the failed flag.
  void Release();

  // The pooled target held, or null; it stays held when the render scale
  // returns to full, until a different size is acquired or the release.
  const ffglex::RenderTarget* ScaleTarget() const { return scaleHolder_.Target(); }
  qor::frame::Size ScaleTargetSize() const { return scaleTargetSize_; }
  double MemoryBytes() const;

 private:
  bool EnsureBlitProgram();

  qor::PoolHolder scaleHolder_;
  qor::frame::Size scaleTargetSize_;
  qor::PassProgram blitProgram_;
  bool blitProgramFailed_ = false;
};

}  // namespace qor::framework
