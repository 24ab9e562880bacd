// Input stabilisation: low-passes the key's alpha over time at input
// resolution; its output stands in for the host input for the rest of the
// frame.
#include "framework/input/stabilised_input.h"
#include "framework/pass_uniforms.h"
#include "kit/gl_scopes.h"

namespace qor::framework {

using namespace qor::slots;

void StabilisedInput::RunInputStabilisation(const HostFrame& frame) {
  const qor::frame::Size pairSize = stabInput_.Size();
  const bool atPairSize = pairSize.width == frame.hardwareWidth && pairSize.height == frame.hardwareHeight;
  const qor::PassProgram& pass = atPairSize ? inputStabProgram_ : inputStabScaledProgram_;
  {
    ffglex::ScopedShaderBinding program(pass.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(0, frame.hostInput);
    units.Bind(1, stabInput_.Current().GetTextureHandle());
    glUniform1f(pass[kInStabAmin], static_cast<float>(1.0 - frame.params.smoothing));
    glUniform1f(pass[kInStabWarm], qor::frame::Warm(warm_.inputStab));
    DrawInto(frame, stabInput_.Other());
  }
  stabInput_.Flip();
  qor::frame::CountDown(warm_.inputStab);
}

}  // namespace qor::framework
