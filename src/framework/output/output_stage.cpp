// Output stage set-up and release: the pooled scale target and the blit
// program, built the first time a frame renders below full scale.
#include "framework/output/output_stage.h"

#include "framework/pass_common.h"
#include "shader_sources.h"

namespace qor::framework {

const ffglex::RenderTarget* OutputStage::PrepareScaleTarget(const FrameInputs& in) {
  if (EnsureBlitProgram() && qor::PoolAcquire(scaleHolder_, in.renderSize.width, in.renderSize.height)) {
    scaleTargetSize_ = in.renderSize;
    return scaleHolder_.Target();
  }
  scaleTargetSize_ = qor::frame::Size{};
  return nullptr;
}

bool OutputStage::EnsureBlitProgram() {
  if (blitProgram_.IsReady()) return true;
  if (blitProgramFailed_) return false;
  if (!BuildPass(blitProgram_, qor::shaders::kBlit, {"src"})) {
    blitProgramFailed_ = true;
    return false;
  }
  return true;
}

void OutputStage::Release() {
  blitProgram_.Release();
  qor::PoolRelease(scaleHolder_);
  scaleTargetSize_ = qor::frame::Size{};
  blitProgramFailed_ = false;
}

double OutputStage::MemoryBytes() const {
  const ffglex::RenderTarget* t = scaleHolder_.Target();
  return t != nullptr ? t->MemoryBytes() : 0.0;
}

}  // namespace qor::framework
