// Effect memories: settings, GL set-up and release, the order of their
// groups and what the main pass reads of them.
#include "framework/memories/effect_memories.h"

#include <algorithm>

#include "diagnostics/pass_timer.h"
#include "shader_sources.h"

namespace qor::framework {

using namespace qor::diagnostics;

void EffectMemories::EnableHistory(int frames, float scale, float captureInterval) {
  historyFrames_ = std::min(std::max(frames, 0), 4);
  historyScale_ = scale;
  historyInterval_ = captureInterval;
}

void EffectMemories::EnablePre(float scale, double maxPixels, int fixedWidth, int fixedHeight) {
  preEnabled_ = true;
  preScale_ = scale;
  preMaxPixels_ = maxPixels;
  preFixedSize_ = qor::frame::Size{std::max(fixedWidth, 0), std::max(fixedHeight, 0)};
}

void EffectMemories::EnableState(float scale, int iterationsPerFrame) {
  stateEnabled_ = true;
  stateScale_ = scale;
  stateIterations_ = std::max(iterationsPerFrame, 1);
}

bool EffectMemories::Build(BuildStep step, const BuildContext& context) {
  if (step != BuildStep::kEffectMemories) return true;
  const EffectLink& effect = context.effect;
  if (stateEnabled_) {
    if (!stateProgram_.Build("state", effect.VertexShader(), effect.FragmentSource(context.stateText)))
      return false;
    effect.ResolveStandardLocations(stateProgram_.Id(), stateLocations_);
    AssignEffectSamplerUnits(stateProgram_.Id());
  }
  if (preEnabled_) {
    if (!preProgram_.Build("pre", effect.VertexShader(), effect.FragmentSource(context.preText)))
      return false;
    effect.ResolveStandardLocations(preProgram_.Id(), preLocations_);
    AssignEffectSamplerUnits(preProgram_.Id());
  }
  if (historyFrames_ > 0 &&
      !BuildPass(echoProgram_, "echo copy", qor::shaders::kEchoCopy))
    return false;
  return true;
}

void EffectMemories::Run(const HostFrame& frame, PublishedTextures& published) {
  MemoryTextures& out = published.memories;
  PassTimerMarker(kGroupHist);
  if (historyFrames_ > 0) {
    const float interval = frame.params.hasDelay ? std::max(frame.params.delay, 0.02f) : historyInterval_;
    RunHistoryCapture(frame, published.input, interval);
    PublishEchoes(frame, out);
  }
  PassTimerMarker(kGroupPre);
  if (preEnabled_) {
    RunPrePass(frame, published);
    if (preTarget_.HasFramebuffer()) {
      out.pre = preTarget_.GetTextureHandle();
      out.preTexel[0] = 1.0f / static_cast<float>(preSize_.width);
      out.preTexel[1] = 1.0f / static_cast<float>(preSize_.height);
    }
  }
  PassTimerMarker(kGroupState);
  if (stateEnabled_) RunStatePasses(frame, published);
}

// The echo slots newest first (the oldest repeated when fewer are kept)
// and their ages at this frame.
void EffectMemories::PublishEchoes(const HostFrame& frame, MemoryTextures& out) const {
  if (echoSize_.width <= 0) return;
  const int n = historyFrames_;
  out.echoCount = n;
  for (int i = 0; i < 4; ++i) {
    const int back = i < n - 1 ? i : n - 1;
    const size_t slot = static_cast<size_t>((((echoWriteIndex_ - 1 - back) % n) + n) % n);
    out.echo[i] = echo_[slot].GetTextureHandle();
    const double age = frame.time.now - echoCaptureTime_[slot];
    out.echoAge[i] = age > 0.0 ? static_cast<float>(age) : 0.0f;
  }
}

void EffectMemories::Release() {
  echoProgram_.Release();
  preProgram_.Release();
  stateProgram_.Release();
  preLocations_ = EffectLink::StandardLocations();
  stateLocations_ = EffectLink::StandardLocations();
  for (auto& slot : echo_) slot.Release();
  preTarget_.Release();
  state_.Release();
  echoSize_ = qor::frame::Size{};
  echoWriteIndex_ = 0;
  preSize_ = qor::frame::Size{};
  lastCaptureTime_ = -1.0;
  lastStateTime_ = -1.0;
}

void EffectMemories::CountMemory(TargetMemory& memory) const {
  memory.Add(state_);
  memory.Add(preTarget_);
  for (const auto& slot : echo_) memory.Add(slot);
}

}  // namespace qor::framework
