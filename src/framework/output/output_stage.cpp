// Output stage set-up and release: the pooled scale target and the blit
// program, built the first time a frame renders below full scale.
#include "framework/output/output_stage.h"

#include "framework/pass_common.h"
#include "shader_sources.h"

namespace qor::framework {

const ffglex::RenderTarget* OutputStage::OfferEffectTarget(const HostFrame& frame) {
  if (!(frame.renderScale < 0.999f)) return nullptr;
  const bool blit = blitProgram_.Get([](BlitProgram& program) {
    return BuildPass(program, "blit", qor::shaders::kBlit);
  }) != nullptr;
  if (blit && qor::PoolAcquire(scaleHolder_, frame.renderSize.width, frame.renderSize.height)) {
    scaleTargetSize_ = frame.renderSize;
    return scaleHolder_.Target();
  }
  scaleTargetSize_ = qor::frame::Size{};
  return nullptr;
}

void OutputStage::Release() {
  blitProgram_.Release();
  qor::PoolRelease(scaleHolder_);
  scaleTargetSize_ = qor::frame::Size{};
}

}  // namespace qor::framework
