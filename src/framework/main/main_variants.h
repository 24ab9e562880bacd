// The main program's variants: the effect's program with blocks compiled
// out that every pixel of a frame skips while a parameter is off (see
// MainSkip). All are built at the GL set-up beside the full program and
// drawn once there with the full one, so turning a parameter up or down in
// a show never compiles a program or makes its code in a frame; before each
// frame the variant for the frame's values is chosen.
#pragma once

#include <array>
#include <string>

#include "assembly/program_variants.h"
#include "framework/frame_component.h"
#include "framework/main/main_warm_up.h"
#include "kit/shader.h"

namespace qor::framework {

// Locations in a main program of the framework's own uniforms.
struct MainExtras {
  GLint maxUV = -1, fieldTexel = -1, beatClock = -1, resolution = -1, fxInertiaPre = -1;
  GLint preTexel = -1, stateTexel = -1, stateDt = -1, echoAge = -1, echoCount = -1;
};
// Also fixes the program's sampler units.
MainExtras LookUpMainExtras(GLuint program);

// The parameter values a frame's choice depends on.
struct MainSkipValues {
  float volume3D = 1.0f;
  float inertia = 1.0f;
};
// The blocks a frame with these values skips, among those `available`.
unsigned MainSkipsFor(const MainSkipValues& values, unsigned available);

class MainProgramVariants {
 public:
  using StandardLocations = EffectLink::StandardLocations;

  // Set-up: the texts of every variant the effect allows (`available`, a
  // set of MainSkip bits), from the full program's text.
  void Prepare(const std::string& mainText, unsigned available);
  // GL set-up: the full program (the kit's own, built before the
  // components), then the variants; one that fails is left out, and its
  // frames run the full program.
  void AdoptFullProgram(GLuint program);
  void Build(const EffectLink& effect);
  // Last in the GL set-up: the full program and every variant built, each
  // drawn once with the frame's texture formats (see main_warm_up.h), so
  // that switching to one in a show costs no more than any other frame.
  // Each is sent the parameters, the clock (`full`: the full program's
  // locations) and sane sizes first: effect code with every uniform at 0
  // could loop for ever on a step that is a parameter.
  void WarmUp(const ffglex::ScreenQuad& quad, const WarmUpTextures& textures, const EffectLink& effect,
              const StandardLocations& full);
  void Release();

  // Before a frame: the variant for its values, or none (the full program).
  // Its locations are for the kit to send the standard uniforms to.
  const StandardLocations* Choose(const MainSkipValues& values);
  // The blocks the chosen program skips; 0 for the full program.
  unsigned LastSkips() const { return chosen_; }
  // The frame's program, full or variant, and its framework uniforms.
  GLuint ChosenProgram() const { return chosen_ != 0 ? variants_[chosen_].shader.GetGLID() : fullProgram_; }
  const MainExtras& ChosenExtras() const { return variants_[chosen_].extras; }

  // For tests: variant texts by skip set (empty when not available), and a
  // switch that makes every frame run the full program.
  const std::string& Text(unsigned skips) const;
  unsigned Available() const { return available_; }
  // How often the program of a skip set (0: the full one) was drawn at
  // this GL set-up's warm-up.
  int WarmUpDraws(unsigned skips) const { return skips < variants_.size() ? variants_[skips].warmUpDraws : 0; }
  void SetAllowed(bool allowed) { allowed_ = allowed; }

 private:
  struct Variant {
    std::string text;
    ffglex::Shader shader;
    StandardLocations locations;
    MainExtras extras;
    int warmUpDraws = 0;
  };
  // Indexed by skip set; entry 0 is the full program, whose program and
  // standard locations the kit owns: only its extras are kept here.
  std::array<Variant, qor::assembly::kMainSkipAll + 1> variants_;
  GLuint fullProgram_ = 0;
  unsigned available_ = 0;
  unsigned chosen_ = 0;  // skip set of the frame's program, 0: the full one
  bool allowed_ = true;
};

}  // namespace qor::framework
