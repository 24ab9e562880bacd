// Input stabilisation: low-passes the key's alpha over time at input
// resolution; its output replaces the host input for the rest of the frame.
#include "framework/input/stabilised_input.h"
#include "framework/pass_uniforms.h"
#include "kit/gl_scopes.h"

namespace qor::framework {

using namespace qor::slots;

void StabilisedInput::RunInputStabilisation(FrameInputs& in) {
  const bool atPairSize = stabInputSize_.width == in.hardwareWidth && stabInputSize_.height == in.hardwareHeight;
  const qor::PassProgram& pass = atPairSize ? inputStabProgram_ : inputStabScaledProgram_;
  {
    ffglex::ScopedShaderBinding program(pass.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(0, in.inputTexture);
    units.Bind(1, stabInput_.Current().GetTextureHandle());
    glUniform1i(pass[kInStabInput], 0);
    glUniform1i(pass[kInStabPrev], 1);
    glUniform1f(pass[kInStabAmin], static_cast<float>(1.0 - in.smoothing));
    glUniform1f(pass[kInStabWarm], qor::frame::Warm(warm_.inputStab));
    DrawInto(in, stabInput_.Other());
  }
  stabInput_.Flip();
  qor::frame::CountDown(warm_.inputStab);
  in.inputTexture = stabInput_.Current().GetTextureHandle();
}

}  // namespace qor::framework
