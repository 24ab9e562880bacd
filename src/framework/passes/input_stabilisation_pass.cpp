// Input stabilisation: low-passes the key's alpha over time at input
// resolution; its output replaces the host input for the rest of the frame.
#include "framework/fx_base.h"
#include "framework/pass_uniforms.h"
#include "kit/gl_scopes.h"

using namespace qor::slots;

void FXBase::RunInputStabilisation(FrameInputs& in) {
  {
    ffglex::ScopedShaderBinding program(inputStabProgram_.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(0, in.inputTexture);
    units.Bind(1, stabInput_.Current().GetTextureHandle());
    glUniform1i(inputStabProgram_[kInStabInput], 0);
    glUniform1i(inputStabProgram_[kInStabPrev], 1);
    glUniform1f(inputStabProgram_[kInStabAmin], static_cast<float>(1.0 - in.smoothing));
    glUniform1f(inputStabProgram_[kInStabWarm], qor::frame::Warm(warm_.inputStab));
    DrawInto(stabInput_.Other());
  }
  stabInput_.Flip();
  qor::frame::CountDown(warm_.inputStab);
  in.inputTexture = stabInput_.Current().GetTextureHandle();
}
