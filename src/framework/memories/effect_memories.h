// The effect memories, each optional and switched on by the effect before
// set-up: the history of past input frames (`echoTex0`..`echoTex3`), the pre
// pass at reduced size (`preTex`) and the state carried from frame to frame
// (`stateTex`). Owns their programs, targets, sizes and clocks; the main
// pass reads them through SendMainUniforms.
#pragma once

#include <array>

#include "framework/frame_inputs.h"
#include "framework/pass_common.h"
#include "framework/pass_program.h"
#include "kit/plugin.h"

namespace qor::framework {

// Locations in the main program of the uniforms that describe the memories.
struct MemoryUniforms {
  GLint preTexel = -1, stateTexel = -1, stateDt = -1, echoAge = -1, echoCount = -1;
};

class EffectMemories {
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
  bool AnyEnabled() const { return historyFrames_ > 0 || preEnabled_ || stateEnabled_; }
  float HistoryInterval() const { return historyInterval_; }

  // GL set-up, in this order: state, pre and echo copy programs (those
  // enabled). The pre and state programs run effect code on the effect's
  // vertex stage.
  bool BuildPrograms(const ffglqs::Plugin& effect, const std::string& preText, const std::string& stateText);

  // Group "hist": captures the input into one slot, or all after a gap,
  // when `interval` seconds have passed.
  void RunHistoryCapture(const FrameInputs& in, float interval);
  // Group "pre".
  void RunPrePass(const FrameInputs& in, const ffglqs::Plugin& effect);
  // Group "state": as many iterations as the effect asked for.
  void RunStatePasses(const FrameInputs& in, const ffglqs::Plugin& effect);

  // Published textures, 0 when absent.
  GLuint PreTexture() const {
    return preEnabled_ && preTarget_.HasFramebuffer() ? preTarget_.GetTextureHandle() : 0;
  }
  GLuint StateTexture() const { return stateEnabled_ && state_.Exists() ? state_.Current().GetTextureHandle() : 0; }
  // The main program's view of the memories: texel sizes, the state's step,
  // the echo slots (newest first) on their units and their ages. Nothing to
  // send unless AnyEnabled().
  void SendMainUniforms(ffglex::ScopedTextureUnits& units, const FrameInputs& in, const MemoryUniforms& at) const;

  // Frees programs and targets; sizes back to 0, clocks to "none yet".
  void Release();
  double MemoryBytes() const;

 private:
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
  qor::PassProgram echoProgram_, preProgram_, stateProgram_;
  ffglqs::Plugin::StandardLocations preLocations_, stateLocations_;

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
  qor::frame::Size stateSize_;
  double lastStateTime_ = -1.0;
  float stateDt_ = 1.0f / 60.0f;
};

}  // namespace qor::framework
