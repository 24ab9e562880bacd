// FXBase: the effect framework. An effect subclass declares its parameters
// and calls SetupFramework with its GLSL source; FXBase appends the
// framework parameters, assembles the programs, and every frame runs its
// components in order around the effect's main pass.
#pragma once

#include <array>
#include <string>

#include "assembly/program_variants.h"
#include "diagnostics/perf_monitor.h"
#include "framework/debris/debris_system.h"
#include "framework/fields/analysis_fields.h"
#include "framework/frame_clock.h"
#include "framework/frame_component.h"
#include "framework/frame_math.h"
#include "framework/frame_record.h"
#include "framework/input/stabilised_input.h"
#include "framework/main/main_variants.h"
#include "framework/memories/effect_memories.h"
#include "framework/output/output_stage.h"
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
  // The main program's variants for frames that skip the relighting or the
  // generic inertia (see MainProgramVariants); off, every frame runs the
  // full program (same picture, slower on a software rasteriser).
  const qor::framework::MainProgramVariants& MainVariants() const { return mainVariants_; }
  void SetMainVariants(bool on) { mainVariants_.SetAllowed(on); }
  // What the main pass binds on the frames the declared viewport and the
  // parameters at set-up lead to: the main programs' warm-up draws bind
  // textures of these formats on these units.
  qor::framework::WarmUpTextures MainPassTextures() const;
  const std::string& PreProgramText() const { return preText_; }
  const std::string& StateProgramText() const { return stateText_; }
  const qor::assembly::Switches& Switches() const { return switches_; }
  bool MotionAnalysisEnabled() const { return motionOwned_; }
  int DefaultMaterialPreset() const { return defaultMaterial_; }

  // Frame state (read by tests and the benchmark).
  qor::frame::Size FieldSize() const { return fields_.FieldSize(); }
  float FrameStep() const { return clock_.FrameStep(); }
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
  const StandardLocations& FrameMainProgram() override;

 private:
  using HostFrame = qor::framework::HostFrame;
  using PublishedTextures = qor::framework::PublishedTextures;
  using FrameComponent = qor::framework::FrameComponent;

  // Framework parameter indices, found once at set-up (first match by name).
  struct ParamSlots {
    int motionMode = -1, motion = -1, motionSens = -1, motionDecay = -1, studio3D = -1, debris = -1,
        collide = -1, ground = -1, material = -1, edgeSmooth = -1, inertia = -1, scope = -1, maskSource = -1,
        lumaKey = -1, renderScale = -1, delay = -1, volume3D = -1;
  };
  float ReadParam(int slot, float fallback) const;
  int ReadOption(int slot, int fallback) const;

  void AppendFrameworkParameters(int make3D, int keyingDefault);

  // The frame driver's steps.
  HostFrame ReadHostFrame(const ffgl::TextureRecord& input, const qor::frame::Size& fieldSize,
                          const GLint* hostViewport);
  void ReadParameters(float previousFrameStep, qor::framework::FrameParameters& p) const;
  // The components of one phase of the frame, in list order.
  enum class Phase { kAnalysis, kMemories, kFinish };
  void RunPhase(Phase phase, const HostFrame& frame, PublishedTextures& published);
  // Where the main pass draws: the target of the first finishing component
  // in `effectTargetOffers_` that offers one, else the host's framebuffer.
  void ChooseEffectTarget(const HostFrame& frame, PublishedTextures& published);
  void RunMainPass(const HostFrame& frame, const PublishedTextures& published);
  float BeatClockAfterUpdate();

  // Set-up results.
  std::string effectSource_;
  std::string mainText_, preText_, stateText_;
  qor::assembly::Switches switches_;
  bool motionOwned_ = false;
  int defaultMaterial_ = 0;
  ParamSlots slots_;
  // The full main program's framework uniforms and its variants, built at
  // the GL set-up; one chosen per frame.
  qor::framework::MainProgramVariants mainVariants_;

  // The effect as its components see it: the kit's effect vertex stage,
  // fragment header and standard uniforms.
  class KitLink : public qor::framework::EffectLink {
   public:
    explicit KitLink(const ffglqs::Plugin& kit) : kit_(kit) {}
    const std::string& VertexShader() const override { return kit_.GetVertexShader(); }
    std::string FragmentSource(const std::string& body) const override { return kit_.BuildFragmentSource(body); }
    void ResolveStandardLocations(GLuint program, StandardLocations& out) const override {
      kit_.ResolveStandardLocations(program, out);
    }
    void SendStandardUniforms(const StandardLocations& at, float width, float height) const override {
      kit_.SendStandardUniforms(at, width, height);
    }

   private:
    const ffglqs::Plugin& kit_;
  };
  KitLink effectLink_{*this};

  // The components. Adding one: a member here and its entry in the list.
  qor::framework::StabilisedInput input_;
  qor::framework::AnalysisFields fields_;
  qor::framework::EffectMemories memories_;
  qor::debris::DebrisSystem debris_;
  qor::framework::OutputStage output_;
  struct ComponentEntry {
    FrameComponent* component;
    Phase phase;
  };
  // In frame order within each phase. The analysis runs before the
  // effect's OnAfterFields hook, the memories after it, the finishing
  // components after the main pass: the output stage's blit, then debris.
  // Only the one that took the main pass's image draws.
  const std::array<ComponentEntry, 5> components_{{{&input_, Phase::kAnalysis},
                                                   {&fields_, Phase::kAnalysis},
                                                   {&memories_, Phase::kMemories},
                                                   {&output_, Phase::kFinish},
                                                   {&debris_, Phase::kFinish}}};
  // The finishing components in the order they are asked for the main
  // pass's target; the first that offers one takes the image: debris,
  // whenever it runs, else the output stage at a reduced render scale.
  const std::array<FrameComponent*, 2> effectTargetOffers_{{&debris_, &output_}};

  qor::framework::FrameClock clock_;
  qor::diagnostics::PerfMonitor perfMonitor_;

  // The tallest field the GL context takes, found at the GL set-up.
  int fieldHeightLimit_ = qor::frame::kMaxFieldHeight;

  // Bar counter for `beatClock`: whole bars from wraps of the host's phase.
  float barCounter_ = 0.0f;
  float lastBarPhase_ = 0.0f;
};
