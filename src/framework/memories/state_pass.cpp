// State pass: the effect's memory, carried from frame to frame and iterated
// as often as the effect asks.
#include <algorithm>

#include "framework/memories/effect_memories.h"
#include "framework/pass_uniforms.h"
#include "kit/gl_scopes.h"

namespace qor::framework {

using namespace qor::slots;

void EffectMemories::RunStatePasses(const FrameInputs& in, const ffglqs::Plugin& effect) {
  const qor::frame::Size size = qor::frame::HistorySize(in.viewport[2], in.viewport[3], stateScale_);
  bool justMade = false;
  if (size != stateSize_ || !state_.Exists()) {
    state_.Release();
    if (state_.target[0].Create(size.width, size.height, GL_RGBA16F) &&
        state_.target[1].Create(size.width, size.height, GL_RGBA16F)) {
      stateSize_ = size;
      justMade = true;
    } else {
      state_.Release();
      stateSize_ = qor::frame::Size{};
    }
  }
  const double now = in.now;
  const double last = lastStateTime_;
  if (last < 0.0 || now < last || now - last > 1.0 || justMade) {
    stateDt_ = 1.0f / 60.0f;
    if (state_.Exists()) {
      ffglex::ScopedViewport viewport;
      for (auto& t : state_.target) {
        ffglex::ScopedFBOBinding binding(t.GetFBOHandle());
        ffglex::ClearRenderTarget(t);
      }
    }
  } else {
    stateDt_ = static_cast<float>(std::min(std::max(now - last, 1.0 / 240.0), 1.0 / 15.0));
  }
  lastStateTime_ = now;
  if (!state_.Exists() || !stateProgram_.IsReady()) return;

  for (int it = 0; it < stateIterations_; ++it) {
    {
      ffglex::ScopedShaderBinding program(stateProgram_.Id());
      ffglex::ScopedTextureUnits units;
      BindAnalysisUnits(units, in, PreTexture(), StateTexture());
      effect.SendStandardUniforms(stateLocations_, static_cast<float>(in.viewport[2]), static_cast<float>(in.viewport[3]));
      glUniform2f(stateProgram_[kSideMaxUV], in.maxUV[0], in.maxUV[1]);
      glUniform2f(stateProgram_[kSideFieldTexel], in.fieldTexel[0], in.fieldTexel[1]);
      glUniform1f(stateProgram_[kSideBeatClock], in.beatClockBefore);
      if (preEnabled_ && preTarget_.HasFramebuffer()) {
        glUniform2f(stateProgram_[kSidePreTexel], 1.0f / static_cast<float>(preSize_.width),
                    1.0f / static_cast<float>(preSize_.height));
      }
      glUniform2f(stateProgram_[kSideStateTexel], 1.0f / static_cast<float>(size.width),
                  1.0f / static_cast<float>(size.height));
      glUniform1f(stateProgram_[kSideStateDt], stateDt_);
      glUniform1i(stateProgram_[kSideStateIter], it);
      DrawInto(in, state_.Other());
    }
    state_.Flip();
  }
  glViewport(in.viewport[0], in.viewport[1], in.viewport[2], in.viewport[3]);
}

}  // namespace qor::framework
