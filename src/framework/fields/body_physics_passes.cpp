// Body physics: optical flow of the body and a damped spring driven by its
// acceleration. The flow terms are gathered first; then one draw writes the
// spring velocity and the body velocity with displacement.
#include "framework/fields/analysis_fields.h"
#include "framework/pass_uniforms.h"
#include "kit/gl_scopes.h"
#include "kit/screen_quad.h"

namespace qor::framework {

using namespace qor::slots;

void AnalysisFields::RunBodyPhysicsPasses(const HostFrame& frame) {
  if (!body_.Exists() || !spring_.Exists() || !flowTerms_.HasFramebuffer() || physicsFbo_[body_.current] == 0) return;
  // The spring pair follows the body pair's index.
  const GLuint springNow = spring_.target[body_.current].GetTextureHandle();
  const float margin = static_cast<float>(qor::frame::kFlowMargin);
  const float dt = frame.time.frameStep;
  {
    ffglex::ScopedShaderBinding program(flowTermsProgram_.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(0, stabField_.Current().GetTextureHandle());
    units.Bind(1, springNow);
    glUniform2f(flowTermsProgram_[kFlowFieldTexel], frame.fieldTexel[0], frame.fieldTexel[1]);
    glUniform1f(flowTermsProgram_[kFlowDt], dt);
    glUniform1f(flowTermsProgram_[kFlowMargin], margin);
    DrawInto(frame, flowTerms_);
  }
  {
    ffglex::ScopedShaderBinding program(physicsProgram_.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(0, stabField_.Current().GetTextureHandle());
    units.Bind(1, body_.Current().GetTextureHandle());
    units.Bind(2, springNow);
    units.Bind(3, flowTerms_.GetTextureHandle());
    glUniform2f(physicsProgram_[kPhysFieldTexel], frame.fieldTexel[0], frame.fieldTexel[1]);
    glUniform2f(physicsProgram_[kPhysFlowScale], 1.0f / static_cast<float>(flowTerms_.GetWidth()),
                1.0f / static_cast<float>(flowTerms_.GetHeight()));
    glUniform1f(physicsProgram_[kPhysFlowMargin], margin);
    glUniform1f(physicsProgram_[kPhysDt], dt);
    glUniform1f(physicsProgram_[kPhysWarm], qor::frame::Warm(warm_.physics));
    glUniform1f(physicsProgram_[kPhysInertia], frame.params.inertia);
    ScopedPass pass(PassDescription::IntoFramebuffer(physicsFbo_[body_.current], fieldSize_.width, fieldSize_.height),
                    frame.host);
    frame.quad->Draw();
  }
  body_.Flip();
  qor::frame::CountDown(warm_.physics);
}

// Nine-tap low-pass of the displacement, once at field size, for outputs too
// big to filter per pixel.
void AnalysisFields::RunInertiaLowPass(const HostFrame& frame) {
  if (!inertiaProgram_.IsReady()) return;
  ffglex::ScopedShaderBinding program(inertiaProgram_.Id());
  ffglex::ScopedTextureUnits units;
  units.Bind(0, body_.Current().GetTextureHandle());
  const GLint* viewport = frame.host.viewport;
  glUniform1f(inertiaProgram_[kInertiaAspYX],
              static_cast<float>(viewport[3]) / static_cast<float>(viewport[2] > 1 ? viewport[2] : 1));
  DrawInto(frame, inertiaTarget_);
}

}  // namespace qor::framework
