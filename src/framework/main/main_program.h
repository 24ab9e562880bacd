// The effect's main program in one owner: its text and variants, the
// choice of a frame's program, the warm-up at the GL set-up, the beat clock
// and the main pass that draws the effect. The kit compiles the full
// program and sends its standard uniforms; everything else of it is here.
#pragma once

#include <string>

#include "assembly/program_variants.h"
#include "framework/frame_component.h"
#include "framework/frame_record.h"
#include "framework/main/main_pass.h"
#include "framework/main/main_variants.h"
#include "framework/main/main_warm_up.h"
#include "kit/ffgl_abi.h"
#include "kit/screen_quad.h"

namespace qor::framework {

class MainProgram {
 public:
  using StandardLocations = EffectLink::StandardLocations;

  // Set-up, once per instance: the full text from the effect's source, and
  // the texts of the variants its parameters allow (a relighting gated by
  // "Volume_3D" alone; generic inertia with an "Inertia" parameter).
  void Prepare(const std::string& effectSource, const qor::assembly::Switches& switches, bool hasVolume3D,
               bool hasInertia);
  // The full program's text, handed to the kit to compile.
  const std::string& Text() const { return text_; }

  // GL set-up, first: the full program as the kit built it, with its
  // standard uniforms' locations.
  void AdoptFullProgram(const StandardLocations& kitProgram);
  // GL set-up, last: the variants (one that fails is left out and its
  // frames run the full program), then each program's first draw with the
  // textures a frame at the declared viewport binds (see main_warm_up.h).
  void Build(const EffectLink& effect);
  void WarmUp(const ffglex::ScreenQuad& quad, const ffgl::Viewport& declared, int renderScaleOption,
              const EffectLink& effect);
  void Release();

  // Before a frame: the program for its values, which the kit makes current
  // and sends its standard uniforms to; the main pass draws with it.
  const StandardLocations& ForFrame(const MainSkipValues& values);

  // The bars elapsed before this frame's update, for the passes that run
  // before the main pass.
  float BeatClockBefore(float barPhase) const { return barCounter_ + barPhase; }

  // The frame's main pass (see main_pass.h), after this frame's bar count.
  void Run(const HostFrame& frame, const PublishedTextures& published, MainDrawHooks& hooks);

  // For tests: the variants, what the last warm-up bound, and a switch
  // that makes every frame run the full program.
  const MainProgramVariants& Variants() const { return variants_; }
  const WarmUpTextures& WarmedTextures() const { return warmed_; }
  void SetVariantsAllowed(bool allowed) { variants_.SetAllowed(allowed); }

 private:
  std::string text_;
  qor::assembly::Switches switches_;
  MainProgramVariants variants_;
  const StandardLocations* full_ = nullptr;  // the kit's, between GL set-up and release
  WarmUpTextures warmed_;

  // Bar counter for `beatClock`: whole bars from wraps of the host's phase.
  float barCounter_ = 0.0f;
  float lastBarPhase_ = 0.0f;
};

}  // namespace qor::framework
