// The effect memories (groups "hist", "pre", "state"), each optional and
// switched on by the effect before set-up: the history of past input frames
// (`echoTex0`..`echoTex3`), the pre pass at reduced size (`preTex`) and the
// state carried from frame to frame (`stateTex`). Owns their programs,
// targets, sizes and clocks; publishes the textures and what the main pass
// needs to read them (texel sizes, the state's step, the echo ages).
#pragma once

#include <array>

#include "framework/frame_component.h"
#include "framework/pass_common.h"
#include "framework/pass_program.h"

namespace qor::framework {

// The history capture's copy (history_capture_pass.cpp).
struct EchoCopyProgram : qor::PassProgram {
  qor::PassUniform maxUV{*this, "maxUV"};
  qor::PassTexture inputTexture{*this, "inputTexture"};
};

// The pre and state programs (pre_pass.cpp, state_pass.cpp) run effect
// code, which reads what it likes of the library's uniforms; their textures
// sit on the effect's units (AssignEffectSamplerUnits).
struct EffectSideProgram : qor::PassProgram {
  static constexpr qor::Presence kIfRead = qor::Presence::kIfUsed;
  qor::PassUniform maxUV{*this, "maxUV", kIfRead}, fieldTexel{*this, "fieldTexel", kIfRead},
      beatClock{*this, "beatClock", kIfRead}, preTexel{*this, "preTexel", kIfRead},
      stateTexel{*this, "stateTexel", kIfRead}, stateDt{*this, "stateDt", kIfRead},
      stateIter{*this, "stateIter", kIfRead};
};

class EffectMemories : public FrameComponent {
 public:
  EffectMemories() = default;
  EffectMemories(const EffectMemories&) = delete;
  EffectMemories& operator=(const EffectMemories&) = delete;

  // Settings, fixed before set-up.
  void EnableHistory(int frames, float scale, float captureInterval);
  void EnablePre(float scale, double maxPixels, int fixedWidth, int fixedHeight);
  void EnableState(float scale, int iterationsPerFrame);
  bool HistoryEnabled() const { return historyFrames_ > 0; }
  bool PreEnabled() const { return preEnabled_; }
  bool StateEnabled() const { return stateEnabled_; }

  // The state, pre and echo copy programs (those enabled), in that order.
  // The pre and state programs run effect code on the effect's vertex stage.
  bool Build(BuildStep step, const BuildContext& context) override;
  // History capture, pre pass, state passes, each in its own timer group.
  void Run(const HostFrame& frame, PublishedTextures& published) override;
  // Frees programs and targets; sizes back to 0, clocks to "none yet".
  void Release() override;
  void CountMemory(TargetMemory& memory) const override;

 private:
  void RunHistoryCapture(const HostFrame& frame, GLuint input, float interval);
  void RunPrePass(const HostFrame& frame, const PublishedTextures& published);
  void RunStatePasses(const HostFrame& frame, PublishedTextures& published);
  void PublishEchoes(const HostFrame& frame, MemoryTextures& out) const;

  // Settings.
  int historyFrames_ = 0;
  float historyScale_ = 0.5f;
  float historyInterval_ = 0.1f;
  bool preEnabled_ = false;
  float preScale_ = 0.5f;
  double preMaxPixels_ = 1036800.0;
  qor::frame::Size preFixedSize_;
  bool stateEnabled_ = false;
  float stateScale_ = 1.0f;
  int stateIterations_ = 1;

  // Programs.
  EchoCopyProgram echoProgram_;
  EffectSideProgram preProgram_, stateProgram_;
  EffectLink::StandardLocations preLocations_, stateLocations_;

  // History.
  std::array<ffglex::RenderTarget, 4> echo_;
  qor::frame::Size echoSize_;
  int echoWriteIndex_ = 0;
  double lastCaptureTime_ = -1.0;
  std::array<double, 4> echoCaptureTime_{{0.0, 0.0, 0.0, 0.0}};
  // Pre.
  ffglex::RenderTarget preTarget_;
  qor::frame::Size preSize_;
  // State.
  TargetPair state_;
  double lastStateTime_ = -1.0;
  float stateDt_ = 1.0f / 60.0f;
};

}  // namespace qor::framework
