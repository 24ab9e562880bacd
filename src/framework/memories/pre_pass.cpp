// Pre pass: the effect's fxPre drawn at reduced size, read back as preTex.
#include "framework/memories/effect_memories.h"
#include "framework/pass_uniforms.h"
#include "kit/gl_scopes.h"

namespace qor::framework {

using namespace qor::slots;

void EffectMemories::RunPrePass(const FrameInputs& in, const ffglqs::Plugin& effect) {
  if (!preProgram_.IsReady()) return;
  qor::frame::Size size =
      qor::frame::PreSize(in.renderSize, in.viewport[3], in.renderScale, preScale_, preMaxPixels_);
  const bool fixed = preFixedSize_.width > 0 && preFixedSize_.height > 0;
  if (fixed) size = preFixedSize_;
  if (size != preSize_ || !preTarget_.HasFramebuffer()) {
    if (!preTarget_.Recreate(size.width, size.height, fixed ? GL_RGBA32F : GL_RGBA16F)) {
      preSize_ = qor::frame::Size{};
      return;
    }
    preSize_ = size;
  }
  {
    ffglex::ScopedShaderBinding program(preProgram_.Id());
    ffglex::ScopedTextureUnits units;
    BindAnalysisUnits(units, in, 0, 0);
    effect.SendStandardUniforms(preLocations_, static_cast<float>(in.renderSize.width),
                                static_cast<float>(in.renderSize.height));
    glUniform2f(preProgram_[kSideMaxUV], in.maxUV[0], in.maxUV[1]);
    glUniform2f(preProgram_[kSideFieldTexel], in.fieldTexel[0], in.fieldTexel[1]);
    glUniform1f(preProgram_[kSideBeatClock], in.beatClockBefore);
    glUniform2f(preProgram_[kSidePreTexel], 1.0f / static_cast<float>(size.width),
                1.0f / static_cast<float>(size.height));
    DrawInto(in, preTarget_);
  }
  glViewport(in.viewport[0], in.viewport[1], in.viewport[2], in.viewport[3]);
}

}  // namespace qor::framework
