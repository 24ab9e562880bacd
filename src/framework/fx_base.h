// FXBase: the effect framework. An effect subclass declares its parameters
// and calls SetupFramework with its GLSL source; FXBase appends the
// framework parameters, assembles the programs, and runs the analysis and
// effect passes every frame.
#pragma once

#include <array>
#include <string>

#include "assembly/program_variants.h"
#include "debris/debris_system.h"
#include "diagnostics/perf_monitor.h"
#include "framework/frame_math.h"
#include "framework/pass_program.h"
#include "framework/render_target_pool.h"
#include "kit/plugin.h"
#include "kit/gl_scopes.h"
#include "kit/render_target.h"

class FXBase : public ffglqs::Effect {
 public:
  FXBase();
  ~FXBase() override;

  // Effect hooks, empty here.
  virtual void OnBeforeMain() {}
  virtual void OnAfterMain() {}
  virtual void OnAfterFields() {}
  virtual void OnBrandUniforms(GLuint /*mainProgram*/) {}
  virtual void OnAfterBrand() {}

  // Assembled program texts and switches (read by tests and tools).
  const std::string& MainProgramText() const { return mainText_; }
  const std::string& PreProgramText() const { return preText_; }
  const std::string& StateProgramText() const { return stateText_; }
  const qor::assembly::Switches& Switches() const { return switches_; }
  bool MotionAnalysisEnabled() const { return motionOwned_; }
  int DefaultMaterialPreset() const { return defaultMaterial_; }

  // Frame state (read by tests and the benchmark).
  qor::frame::Size FieldSize() const { return fieldSize_; }
  float FrameStep() const { return frameStep_; }
  float BarCounter() const { return barCounter_; }
  // Bytes of GPU memory in the render targets this instance holds, pooled
  // ones counted once per entry.
  double RenderTargetBytes() const;
  // Texture names of the analysis fields, for probes (0 when absent).
  GLuint CurrentMaskFieldTexture() const;
  // The debris system, for probes and tests.
  qor::debris::DebrisSystem& Debris() { return debris_; }
  const qor::debris::DebrisSystem& Debris() const { return debris_; }
  const qor::diagnostics::PerfMonitor& PerfMonitor() const { return perfMonitor_; }

 protected:
  // Called once, last in the effect's constructor.
  void SetupFramework(const std::string& effectSource, int make3D, int defaultMaterialPreset, int keyingDefault);

  // Optional services; call before SetupFramework.
  void EnableHistory(int frames, float scale = 0.5f, float captureInterval = 0.1f);
  void EnablePre(float scale = 0.5f, double maxPixels = 1036800.0, int fixedWidth = 0, int fixedHeight = 0);
  void EnableState(float scale = 1.0f, int iterationsPerFrame = 1);

  bool Init() override;
  bool Render(const ffgl::ProcessOpenGLStruct* frame) override;
  void Clean() override;

 private:
  // A pair of targets used ping-pong: `current` holds the newest result.
  struct TargetPair {
    ffglex::RenderTarget target[2];
    int current = 0;
    const ffglex::RenderTarget& Current() const { return target[current]; }
    ffglex::RenderTarget& Other() { return target[1 - current]; }
    void Flip() { current = 1 - current; }
    void Release() {
      target[0].Release();
      target[1].Release();
    }
    bool Exists() const { return target[0].HasFramebuffer() && target[1].HasFramebuffer(); }
  };

  // Everything one frame computes once and hands from pass to pass.
  struct FrameInputs {
    GLuint inputTexture = 0;
    int hardwareWidth = 0;
    int hardwareHeight = 0;
    float maxUV[2] = {1.0f, 1.0f};
    float fieldTexel[2] = {0.0f, 0.0f};
    GLint viewport[4] = {0, 0, 0, 0};
    float renderScale = 1.0f;
    qor::frame::Size renderSize;
    bool bigOutput = false;
    float previousFrameStep = 1.0f / 60.0f;
    float edgeSmooth = 0.8f;
    double smoothing = 0.0;  // (0.9 Edge_Smooth)^(60 previous frame step)
    double now = 0.0;
    bool personScope = true;  // "Scope" is "Person"
    float maskMode = 0.0f;
    float lumaKey = 0.0f;
    float inertia = 0.0f;
    float beatClockBefore = 0.0f;
  };

  // Framework parameter indices, found once at set-up (first match by name).
  struct ParamSlots {
    int motionMode = -1, motion = -1, motionSens = -1, motionDecay = -1, studio3D = -1, debris = -1,
        collide = -1, ground = -1, material = -1, edgeSmooth = -1, inertia = -1, scope = -1, maskSource = -1,
        lumaKey = -1, renderScale = -1, delay = -1;
  };
  float ReadParam(int slot, float fallback) const;
  int ReadOption(int slot, int fallback) const;

  void AppendFrameworkParameters(int make3D, int keyingDefault);

  // GL resources.
  bool BuildPassPrograms();
  bool EnsureFieldTargets(int fieldHeight);
  bool MakePhysicsFramebuffers();
  void ReleasePhysicsFramebuffers();
  bool EnsureStabilisedInput(FrameInputs& in);
  bool EnsureRevealProgram();
  bool EnsureRevealPair();
  bool EnsureBlitProgram();
  void ReleaseGLResources();

  // Passes, in frame order.
  void RunStabilisationGroup(FrameInputs& in);
  void RunInputStabilisation(FrameInputs& in);
  void RunMotionReveal(const FrameInputs& in);
  void RunMaskFieldPasses(const FrameInputs& in);
  void RunFieldStabilisation(const FrameInputs& in);
  void RunMotionFieldPass(const FrameInputs& in);
  void RunBodyPhysicsPasses(const FrameInputs& in);
  void RunInertiaLowPass(const FrameInputs& in);
  void RunHistoryCapture(const FrameInputs& in);
  void RunPrePass(const FrameInputs& in);
  void RunStatePasses(const FrameInputs& in);
  void RunMainPass(const FrameInputs& in, const ffglex::RenderTarget* target);
  void RunBlit(const FrameInputs& in);
  bool PrepareDebris(const FrameInputs& in);
  void RunDebris(const FrameInputs& in);
  void DrawInto(const ffglex::RenderTarget& target);
  void BindAnalysisUnits(ffglex::ScopedTextureUnits& units, const FrameInputs& in, bool withPre, bool withState);
  float BeatClockAfterUpdate(const FrameInputs& in);

  // Set-up results.
  std::string effectSource_;
  std::string mainText_, preText_, stateText_;
  qor::assembly::Switches switches_;
  bool motionOwned_ = false;
  int defaultMaterial_ = 0;
  ParamSlots slots_;

  // Optional services' settings.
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
  qor::PassProgram maskProgram_, blurProgram_, motionProgram_, echoProgram_, physicsProgram_,
      inputStabProgram_, inputStabScaledProgram_, fieldStabProgram_, inertiaProgram_, flowTermsProgram_, revealProgram_, blitProgram_, preProgram_,
      stateProgram_;
  StandardLocations preLocations_, stateLocations_;
  struct MainExtras {
    GLint maxUV = -1, fieldTexel = -1, beatClock = -1, resolution = -1, fxInertiaPre = -1, preTexel = -1,
          stateTexel = -1, stateDt = -1, echoAge = -1, echoCount = -1;
  } mainExtras_;
  bool revealProgramFailed_ = false;
  bool blitProgramFailed_ = false;

  // Targets.
  TargetPair fieldWork_;  // [0] = A, [1] = B; not ping-ponged
  TargetPair stabField_;
  TargetPair motion_;
  TargetPair body_;
  TargetPair spring_;  // shares body_'s index
  ffglex::RenderTarget inertiaTarget_;
  // The physics draw writes the spring and the body pair at once: one
  // framebuffer per ping-pong index, with the other spring texture on
  // attachment 0 and the other body texture on attachment 1.
  GLuint physicsFbo_[2] = {0, 0};
  ffglex::RenderTarget flowTerms_;  // field size plus a margin, RGBA32F
  TargetPair stabInput_;
  TargetPair reveal_;
  std::array<ffglex::RenderTarget, 4> echo_;
  TargetPair state_;
  ffglex::RenderTarget preTarget_;
  qor::PoolHolder scaleHolder_;
  qor::debris::DebrisSystem debris_;
  qor::diagnostics::PerfMonitor perfMonitor_;

  // Frame state.
  // The host's framebuffer bindings, saved once at the start of each frame;
  // every pass puts them back when it is done.
  GLint hostDrawFbo_ = 0;
  GLint hostReadFbo_ = 0;
  qor::frame::Size fieldSize_;
  float frameStep_ = 1.0f / 60.0f;
  double lastHostTime_ = -1.0;
  float barCounter_ = 0.0f;
  float lastBarPhase_ = 0.0f;
  bool stabilisationActive_ = false;
  bool revealActive_ = false;
  struct WarmUp {
    int inputStab = 2, fieldStab = 2, motion = 0, physics = 0, reveal = 2;
  } warm_;
  qor::frame::Size scaleTargetSize_, stabInputSize_, echoSize_, stateSize_, preSize_;
  int echoWriteIndex_ = 0;
  double lastCaptureTime_ = -1.0;
  std::array<double, 4> echoCaptureTime_{{0.0, 0.0, 0.0, 0.0}};
  double lastStateTime_ = -1.0;
  float stateDt_ = 1.0f / 60.0f;
  bool stateJustMade_ = false;
};
