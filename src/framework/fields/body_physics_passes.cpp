// Body physics: optical flow of the body and a damped spring driven by its
// acceleration. The flow terms are gathered first; then one draw writes the
// spring velocity and the body velocity with displacement.
#include "framework/fields/analysis_fields.h"
#include "framework/pass_uniforms.h"
#include "kit/gl_scopes.h"
#include "kit/screen_quad.h"

namespace qor::framework {

using namespace qor::slots;

void AnalysisFields::RunBodyPhysicsPasses(const FrameInputs& in) {
  if (!body_.Exists() || !spring_.Exists() || !flowTerms_.HasFramebuffer() || physicsFbo_[body_.current] == 0) return;
  // The spring pair follows the body pair's index.
  const GLuint springNow = spring_.target[body_.current].GetTextureHandle();
  const float margin = static_cast<float>(qor::frame::kFlowMargin);
  {
    ffglex::ScopedShaderBinding program(flowTermsProgram_.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(0, stabField_.Current().GetTextureHandle());
    units.Bind(1, springNow);
    glUniform1i(flowTermsProgram_[kFlowField], 0);
    glUniform1i(flowTermsProgram_[kFlowSpring], 1);
    glUniform2f(flowTermsProgram_[kFlowFieldTexel], in.fieldTexel[0], in.fieldTexel[1]);
    glUniform1f(flowTermsProgram_[kFlowDt], in.frameStep);
    glUniform1f(flowTermsProgram_[kFlowMargin], margin);
    DrawInto(in, flowTerms_);
  }
  {
    ffglex::ScopedShaderBinding program(physicsProgram_.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(0, stabField_.Current().GetTextureHandle());
    units.Bind(1, body_.Current().GetTextureHandle());
    units.Bind(2, springNow);
    units.Bind(3, flowTerms_.GetTextureHandle());
    glUniform1i(physicsProgram_[kPhysField], 0);
    glUniform1i(physicsProgram_[kPhysBody], 1);
    glUniform1i(physicsProgram_[kPhysSpring], 2);
    glUniform1i(physicsProgram_[kPhysFlowTerms], 3);
    glUniform2f(physicsProgram_[kPhysFieldTexel], in.fieldTexel[0], in.fieldTexel[1]);
    glUniform2f(physicsProgram_[kPhysFlowScale], 1.0f / static_cast<float>(flowTerms_.GetWidth()),
                1.0f / static_cast<float>(flowTerms_.GetHeight()));
    glUniform1f(physicsProgram_[kPhysFlowMargin], margin);
    glUniform1f(physicsProgram_[kPhysDt], in.frameStep);
    glUniform1f(physicsProgram_[kPhysWarm], qor::frame::Warm(warm_.physics));
    glUniform1f(physicsProgram_[kPhysInertia], in.inertia);
    ffglex::ScopedFBOBinding binding(physicsFbo_[body_.current], in.hostDrawFbo, in.hostReadFbo);
    glViewport(0, 0, fieldSize_.width, fieldSize_.height);
    in.quad->Draw();
  }
  body_.Flip();
  qor::frame::CountDown(warm_.physics);
}

// Nine-tap low-pass of the displacement, once at field size, for outputs too
// big to filter per pixel.
void AnalysisFields::RunInertiaLowPass(const FrameInputs& in) {
  if (!inertiaProgram_.IsReady()) return;
  ffglex::ScopedShaderBinding program(inertiaProgram_.Id());
  ffglex::ScopedTextureUnits units;
  units.Bind(0, body_.Current().GetTextureHandle());
  glUniform1i(inertiaProgram_[kInertiaPhys], 0);
  glUniform1f(inertiaProgram_[kInertiaAspYX],
              static_cast<float>(in.viewport[3]) / static_cast<float>(in.viewport[2] > 1 ? in.viewport[2] : 1));
  DrawInto(in, inertiaTarget_);
}

}  // namespace qor::framework
