// The output stage (group "blit"): at a reduced render scale the main pass
// draws into a scale target from the shared pool, and the blit draws it
// over the host's viewport. Owns the pool holder, the scale target's
// recorded size and the lazily built blit program.
#pragma once

#include "framework/frame_component.h"
#include "framework/lazy_build.h"
#include "framework/render_target_pool.h"
#include "kit/render_target.h"

namespace qor::framework {

// The blit's program (blit_pass.cpp).
struct BlitProgram : qor::PassProgram {
  qor::PassTexture src{*this, "src"};
};

class OutputStage : public FrameComponent {
 public:
  OutputStage() = default;
  OutputStage(const OutputStage&) = delete;
  OutputStage& operator=(const OutputStage&) = delete;

  // Below full render scale: the scale target at the render size, with the
  // blit program built on first need; null (and the recorded size 0) when
  // either is unavailable.
  const ffglex::RenderTarget* OfferEffectTarget(const HostFrame& frame) override;
  // Draws the scale target over the host's viewport when the main pass drew
  // into it.
  void Run(const HostFrame& frame, PublishedTextures& published) override;
  // Frees the blit program and returns the scale target to the pool.
  void Release() override;
  void CountMemory(TargetMemory& memory) const override { memory.Add(scaleHolder_); }

  // The pooled target held, or null; it stays held when the render scale
  // returns to full, until a different size is acquired or the release.
  const ffglex::RenderTarget* ScaleTarget() const { return scaleHolder_.Target(); }
  qor::frame::Size ScaleTargetSize() const { return scaleTargetSize_; }

 private:
  qor::PoolHolder scaleHolder_;
  qor::frame::Size scaleTargetSize_;
  LazyProgram<BlitProgram> blitProgram_;
};

}  // namespace qor::framework
