// Body physics: optical flow of the body and a damped spring driven by its
// acceleration, in two stages of one program (spring velocity, then body
// velocity and displacement).
#include "framework/fx_base.h"
#include "framework/pass_uniforms.h"
#include "kit/gl_scopes.h"

using namespace qor::slots;

void FXBase::RunBodyPhysicsPasses(const FrameInputs& in) {
  if (!body_.Exists() || !spring_.Exists()) return;
  {
    ffglex::ScopedShaderBinding program(physicsProgram_.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(0, stabField_.Current().GetTextureHandle());
    units.Bind(1, body_.Current().GetTextureHandle());
    // The spring pair follows the body pair's index.
    units.Bind(2, spring_.target[body_.current].GetTextureHandle());
    glUniform1i(physicsProgram_[kPhysField], 0);
    glUniform1i(physicsProgram_[kPhysBody], 1);
    glUniform1i(physicsProgram_[kPhysSpring], 2);
    glUniform2f(physicsProgram_[kPhysFieldTexel], in.fieldTexel[0], in.fieldTexel[1]);
    glUniform1f(physicsProgram_[kPhysDt], frameStep_);
    glUniform1f(physicsProgram_[kPhysWarm], qor::frame::Warm(warm_.physics));
    glUniform1f(physicsProgram_[kPhysInertia], in.inertia);
    glUniform1f(physicsProgram_[kPhysStage], 0.0f);
    DrawInto(spring_.target[1 - body_.current]);
    glUniform1f(physicsProgram_[kPhysStage], 1.0f);
    DrawInto(body_.Other());
  }
  body_.Flip();
  qor::frame::CountDown(warm_.physics);
}

// Nine-tap low-pass of the displacement, once at field size, for outputs too
// big to filter per pixel.
void FXBase::RunInertiaLowPass(const FrameInputs& in) {
  if (!inertiaProgram_.IsReady()) return;
  ffglex::ScopedShaderBinding program(inertiaProgram_.Id());
  ffglex::ScopedTextureUnits units;
  units.Bind(0, body_.Current().GetTextureHandle());
  glUniform1i(inertiaProgram_[kInertiaPhys], 0);
  glUniform1f(inertiaProgram_[kInertiaAspYX],
              static_cast<float>(in.viewport[3]) / static_cast<float>(in.viewport[2] > 1 ? in.viewport[2] : 1));
  DrawInto(inertiaTarget_);
}
