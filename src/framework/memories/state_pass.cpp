// State pass: the effect's memory, carried from frame to frame and iterated
// as often as the effect asks.
#include <algorithm>

#include "framework/memories/effect_memories.h"
#include "kit/gl_scopes.h"

namespace qor::framework {

void EffectMemories::RunStatePasses(const HostFrame& frame, PublishedTextures& published) {
  const qor::frame::Size size =
      qor::frame::HistorySize(frame.host.viewport[2], frame.host.viewport[3], stateScale_);
  const bool justMade = state_.Ensure(size, GL_RGBA16F, false, frame.host) == TargetStatus::kMade;
  const double now = frame.time.now;
  const double last = lastStateTime_;
  if (last < 0.0 || now < last || now - last > 1.0 || justMade) {
    // A new start: the memory begins empty.
    stateDt_ = 1.0f / 60.0f;
    if (state_.Exists()) {
      for (auto& t : state_.target) ScopedPass clear(PassDescription::Into(t, true), frame.host);
    }
  } else {
    stateDt_ = static_cast<float>(std::min(std::max(now - last, 1.0 / 240.0), 1.0 / 15.0));
  }
  lastStateTime_ = now;
  if (!state_.Exists() || !stateProgram_.IsReady()) return;

  MemoryTextures& out = published.memories;
  out.stateTexel[0] = 1.0f / static_cast<float>(size.width);
  out.stateTexel[1] = 1.0f / static_cast<float>(size.height);
  out.stateDt = stateDt_;
  for (int it = 0; it < stateIterations_; ++it) {
    out.state = state_.Current().GetTextureHandle();
    {
      ffglex::ScopedShaderBinding program(stateProgram_.Id());
      ffglex::ScopedTextureUnits units;
      BindAnalysisUnits(units, frame, published, true);
      frame.effect->SendStandardUniforms(stateLocations_, static_cast<float>(frame.host.viewport[2]),
                                         static_cast<float>(frame.host.viewport[3]));
      glUniform2f(stateProgram_.maxUV, frame.maxUV[0], frame.maxUV[1]);
      glUniform2f(stateProgram_.fieldTexel, frame.fieldTexel[0], frame.fieldTexel[1]);
      glUniform1f(stateProgram_.beatClock, frame.time.beatClockBefore);
      if (out.pre != 0) glUniform2f(stateProgram_.preTexel, out.preTexel[0], out.preTexel[1]);
      glUniform2f(stateProgram_.stateTexel, out.stateTexel[0], out.stateTexel[1]);
      glUniform1f(stateProgram_.stateDt, stateDt_);
      glUniform1i(stateProgram_.stateIter, it);
      DrawInto(frame, state_.Other());
    }
    state_.Flip();
  }
  out.state = state_.Current().GetTextureHandle();
}

}  // namespace qor::framework
