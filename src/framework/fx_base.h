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
#include "framework/main/main_program.h"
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
  // The main program: its text, variants, warm-up, beat clock and pass.
  const qor::framework::MainProgram& MainProgram() const { return main_; }
  qor::framework::MainProgram& MainProgram() { return main_; }
  const std::string& PreProgramText() const { return preText_; }
  const std::string& StateProgramText() const { return stateText_; }
  const qor::assembly::Switches& Switches() const { return switches_; }
  bool MotionAnalysisEnabled() const { return motionOwned_; }
  int DefaultMaterialPreset() const { return defaultMaterial_; }

  // Frame state (read by tests and the benchmark).
  qor::frame::Size FieldSize() const { return fields_.FieldSize(); }
  float FrameStep() const { return clock_.FrameStep(); }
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

  // Set-up results.
  std::string effectSource_;
  std::string preText_, stateText_;
  qor::assembly::Switches switches_;
  bool motionOwned_ = false;
  int defaultMaterial_ = 0;
  ParamSlots slots_;
  // The main program and everything of it but the kit's compile and its
  // standard uniforms.
  qor::framework::MainProgram main_;

  // The effect as its components see it: the kit's effect vertex stage,
  // fragment header and standard uniforms, and the hooks around the main
  // draw.
  class KitLink : public qor::framework::EffectLink, public qor::framework::MainDrawHooks {
   public:
    explicit KitLink(FXBase& effect) : effect_(effect) {}
    const std::string& VertexShader() const override { return effect_.GetVertexShader(); }
    std::string FragmentSource(const std::string& body) const override { return effect_.BuildFragmentSource(body); }
    void ResolveStandardLocations(GLuint program, StandardLocations& out) const override {
      effect_.ResolveStandardLocations(program, out);
    }
    void SendStandardUniforms(const StandardLocations& at, float width, float height) const override {
      effect_.SendStandardUniforms(at, width, height);
    }
    void BrandUniforms(GLuint mainProgram) override { effect_.OnBrandUniforms(mainProgram); }
    void BeforeMain() override { effect_.OnBeforeMain(); }
    void AfterMain() override { effect_.OnAfterMain(); }
    void AfterBrand() override { effect_.OnAfterBrand(); }

   private:
    FXBase& effect_;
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
};
