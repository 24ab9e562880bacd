// Motion reveal: a soft, fading trail of the pixels that changed between two
// stabilised input frames, used to show the effect only where the body moves.
#include "framework/input/stabilised_input.h"
#include "kit/gl_scopes.h"

namespace qor::framework {

void StabilisedInput::RunMotionReveal(const HostFrame& frame, const MotionRevealProgram& pass) {
  const float sens = frame.params.motionSens;
  const double decay = qor::frame::DecayPerFrame(frame.params.motionDecay, frame.time.previousFrameStep);
  const bool warm = warm_.reveal < 1 && warm_.inputStab < 1;
  const qor::frame::Size size = stabInput_.Size();
  {
    ffglex::ScopedShaderBinding program(pass.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(pass.curTex.Unit(), stabInput_.Current().GetTextureHandle());
    units.Bind(pass.prevTex.Unit(), stabInput_.Previous().GetTextureHandle());
    units.Bind(pass.histTex.Unit(), reveal_.Current().GetTextureHandle());
    glUniform2f(pass.texel, 1.0f / static_cast<float>(size.width), 1.0f / static_cast<float>(size.height));
    glUniform1f(pass.thr, 0.14f - 0.11f * sens);
    glUniform1f(pass.decay, static_cast<float>(decay));
    glUniform1f(pass.warm, warm ? 1.0f : 0.0f);
    DrawInto(frame, reveal_.Other());
  }
  reveal_.Flip();
  qor::frame::CountDown(warm_.reveal);
}

}  // namespace qor::framework
