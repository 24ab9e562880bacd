// Motion reveal: a soft, fading trail of the pixels that changed between two
// stabilised input frames, used to show the effect only where the body moves.
#include "framework/input/stabilised_input.h"
#include "framework/pass_uniforms.h"
#include "kit/gl_scopes.h"

namespace qor::framework {

using namespace qor::slots;

void StabilisedInput::RunMotionReveal(const FrameInputs& in) {
  const float sens = in.motionSens;
  const double decay = qor::frame::DecayPerFrame(in.motionDecay, in.previousFrameStep);
  const bool warm = warm_.reveal < 1 && warm_.inputStab < 1;
  {
    ffglex::ScopedShaderBinding program(revealProgram_.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(0, stabInput_.Current().GetTextureHandle());
    units.Bind(1, stabInput_.target[1 - stabInput_.current].GetTextureHandle());
    units.Bind(2, reveal_.Current().GetTextureHandle());
    glUniform1i(revealProgram_[kRevealCur], 0);
    glUniform1i(revealProgram_[kRevealPrev], 1);
    glUniform1i(revealProgram_[kRevealHist], 2);
    glUniform2f(revealProgram_[kRevealTexel], 1.0f / static_cast<float>(stabInputSize_.width),
                1.0f / static_cast<float>(stabInputSize_.height));
    glUniform1f(revealProgram_[kRevealThr], 0.14f - 0.11f * sens);
    glUniform1f(revealProgram_[kRevealDecay], static_cast<float>(decay));
    glUniform1f(revealProgram_[kRevealWarm], warm ? 1.0f : 0.0f);
    DrawInto(in, reveal_.Other());
  }
  reveal_.Flip();
  qor::frame::CountDown(warm_.reveal);
}

}  // namespace qor::framework
