// Effect memories: settings, GL set-up and release, and what the main pass
// reads of them.
#include "framework/memories/effect_memories.h"

#include <algorithm>

#include "framework/pass_uniforms.h"
#include "shader_sources.h"

namespace qor::framework {

using namespace qor::slots;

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

bool EffectMemories::BuildPrograms(const ffglqs::Plugin& effect, const std::string& preText,
                                   const std::string& stateText) {
  const std::initializer_list<const char*> sideUniforms = {
      "maxUV",       "fieldTexel", "beatClock",   "preTexel",  "stateTexel", "stateDt",  "stateIter",
      "inputTexture", "maskField", "motionField", "preTex",    "physField",  "stateTex"};
  if (stateEnabled_) {
    if (!stateProgram_.Build(effect.GetVertexShader(), effect.BuildFragmentSource(stateText), sideUniforms))
      return false;
    effect.ResolveStandardLocations(stateProgram_.Id(), stateLocations_);
    AssignEffectSamplerUnits(stateProgram_.Id());
  }
  if (preEnabled_) {
    if (!preProgram_.Build(effect.GetVertexShader(), effect.BuildFragmentSource(preText), sideUniforms)) return false;
    effect.ResolveStandardLocations(preProgram_.Id(), preLocations_);
    AssignEffectSamplerUnits(preProgram_.Id());
  }
  if (historyFrames_ > 0 && !BuildPass(echoProgram_, qor::shaders::kEchoCopy, {"inputTexture", "maxUV"}))
    return false;
  return true;
}

void EffectMemories::SendMainUniforms(ffglex::ScopedTextureUnits& units, const FrameInputs& in,
                                      const MemoryUniforms& at) const {
  if (preEnabled_ && preTarget_.HasFramebuffer()) {
    glUniform2f(at.preTexel, 1.0f / static_cast<float>(preSize_.width), 1.0f / static_cast<float>(preSize_.height));
  }
  if (stateEnabled_ && state_.Exists()) {
    glUniform2f(at.stateTexel, 1.0f / static_cast<float>(stateSize_.width),
                1.0f / static_cast<float>(stateSize_.height));
    glUniform1f(at.stateDt, stateDt_);
  }
  if (historyFrames_ > 0 && echoSize_.width > 0) {
    const int n = historyFrames_;
    float age[4] = {0.f, 0.f, 0.f, 0.f};
    for (int i = 0; i < 4; ++i) {
      const int back = i < n - 1 ? i : n - 1;
      const int slot = (((echoWriteIndex_ - 1 - back) % n) + n) % n;
      units.Bind(kUnitEcho0 + static_cast<unsigned>(i), echo_[static_cast<size_t>(slot)].GetTextureHandle());
      const double a = in.now - echoCaptureTime_[static_cast<size_t>(slot)];
      age[i] = a > 0.0 ? static_cast<float>(a) : 0.0f;
    }
    glUniform4f(at.echoAge, age[0], age[1], age[2], age[3]);
    glUniform1i(at.echoCount, n);
  }
}

void EffectMemories::Release() {
  echoProgram_.Release();
  preProgram_.Release();
  stateProgram_.Release();
  preLocations_ = ffglqs::Plugin::StandardLocations();
  stateLocations_ = ffglqs::Plugin::StandardLocations();
  for (auto& slot : echo_) slot.Release();
  preTarget_.Release();
  state_.Release();
  echoSize_ = qor::frame::Size{};
  echoWriteIndex_ = 0;
  preSize_ = qor::frame::Size{};
  stateSize_ = qor::frame::Size{};
  lastCaptureTime_ = -1.0;
  lastStateTime_ = -1.0;
}

double EffectMemories::MemoryBytes() const {
  double bytes = state_.MemoryBytes() + preTarget_.MemoryBytes();
  for (const auto& slot : echo_) bytes += slot.MemoryBytes();
  return bytes;
}

}  // namespace qor::framework
