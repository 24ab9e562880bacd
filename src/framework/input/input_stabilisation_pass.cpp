// Input stabilisation: low-passes the key's alpha over time at input
// resolution; its output stands in for the host input for the rest of the
// frame.
#include "framework/input/stabilised_input.h"
#include "kit/gl_scopes.h"

namespace qor::framework {

void StabilisedInput::RunInputStabilisation(const HostFrame& frame) {
  const qor::frame::Size pairSize = stabInput_.Size();
  const bool atPairSize = pairSize.width == frame.hardwareWidth && pairSize.height == frame.hardwareHeight;
  const InputStabilisationProgram& pass = atPairSize ? inputStabProgram_ : inputStabScaledProgram_;
  {
    ffglex::ScopedShaderBinding program(pass.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(pass.inputTexture.Unit(), frame.hostInput);
    units.Bind(pass.prevTex.Unit(), stabInput_.Current().GetTextureHandle());
    glUniform1f(pass.amin, static_cast<float>(1.0 - frame.params.smoothing));
    glUniform1f(pass.warm, qor::frame::Warm(warm_.inputStab));
    DrawInto(frame, stabInput_.Other());
  }
  stabInput_.Flip();
  qor::frame::CountDown(warm_.inputStab);
}

}  // namespace qor::framework
