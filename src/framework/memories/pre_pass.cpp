// Pre pass: the effect's fxPre drawn at reduced size, read back as preTex.
#include "framework/memories/effect_memories.h"
#include "kit/gl_scopes.h"

namespace qor::framework {

void EffectMemories::RunPrePass(const HostFrame& frame, const PublishedTextures& published) {
  if (!preProgram_.IsReady()) return;
  qor::frame::Size size =
      qor::frame::PreSize(frame.renderSize, frame.host.viewport[3], frame.renderScale, preScale_, preMaxPixels_);
  const bool fixed = preFixedSize_.width > 0 && preFixedSize_.height > 0;
  if (fixed) size = preFixedSize_;
  if (EnsureTarget(preTarget_, size, fixed ? GL_RGBA32F : GL_RGBA16F, false, frame.host) == TargetStatus::kFailed) {
    preSize_ = qor::frame::Size{};
    return;
  }
  preSize_ = size;
  ffglex::ScopedShaderBinding program(preProgram_.Id());
  ffglex::ScopedTextureUnits units;
  BindAnalysisUnits(units, frame, published, false);
  frame.effect->SendStandardUniforms(preLocations_, static_cast<float>(frame.renderSize.width),
                                     static_cast<float>(frame.renderSize.height));
  glUniform2f(preProgram_.maxUV, frame.maxUV[0], frame.maxUV[1]);
  glUniform2f(preProgram_.fieldTexel, frame.fieldTexel[0], frame.fieldTexel[1]);
  glUniform1f(preProgram_.beatClock, frame.time.beatClockBefore);
  glUniform2f(preProgram_.preTexel, 1.0f / static_cast<float>(size.width),
              1.0f / static_cast<float>(size.height));
  DrawInto(frame, preTarget_);
}

}  // namespace qor::framework
