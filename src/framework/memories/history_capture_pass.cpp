// History capture: copies of past input frames in up to four slots, one
// slot per capture interval, all slots at once after a gap.
#include <algorithm>
#include <cmath>

#include "framework/memories/effect_memories.h"
#include "kit/gl_scopes.h"

namespace qor::framework {

void EffectMemories::RunHistoryCapture(const HostFrame& frame, GLuint input, float interval) {
  const int slots = historyFrames_;
  const qor::frame::Size size =
      qor::frame::HistorySize(frame.host.viewport[2], frame.host.viewport[3], historyScale_);
  bool justMade = false;
  if (size != echoSize_ || !echo_[0].HasFramebuffer()) {
    for (auto& slot : echo_) slot.Release();
    bool allMade = true;
    for (int i = 0; i < slots && allMade; ++i) {
      allMade = EnsureTarget(echo_[static_cast<size_t>(i)], size, GL_RGBA8, false, frame.host) != TargetStatus::kFailed;
    }
    echoSize_ = allMade ? size : qor::frame::Size{};
    justMade = true;
  }
  const double now = frame.time.now;
  const bool full = lastCaptureTime_ < 0.0 || now < lastCaptureTime_ || now - lastCaptureTime_ > 1.5 || justMade;
  const double elapsed = full ? 0.0 : now - lastCaptureTime_;
  if (echoSize_.width == 0 || !(full || elapsed >= interval)) return;

  ffglex::ScopedShaderBinding program(echoProgram_.Id());
  ffglex::ScopedTextureUnits units;
  units.Bind(echoProgram_.inputTexture.Unit(), input);
  glUniform2f(echoProgram_.maxUV, frame.maxUV[0], frame.maxUV[1]);
  if (full) {
    for (int i = 0; i < slots; ++i) {
      DrawInto(frame, echo_[static_cast<size_t>(i)]);
      echoCaptureTime_[static_cast<size_t>(i)] = now;
    }
    echoWriteIndex_ = 0;
  } else {
    DrawInto(frame, echo_[static_cast<size_t>(echoWriteIndex_)]);
    echoCaptureTime_[static_cast<size_t>(echoWriteIndex_)] = now;
    echoWriteIndex_ = (echoWriteIndex_ + 1) % slots;
  }
  lastCaptureTime_ = now;
}

}  // namespace qor::framework
