// Body physics: optical flow of the body and a damped spring driven by its
// acceleration. The flow terms are gathered first; then one draw writes the
// spring velocity and the body velocity with displacement.
#include "framework/fields/analysis_fields.h"
#include "kit/gl_scopes.h"
#include "kit/screen_quad.h"

namespace qor::framework {

void AnalysisFields::RunBodyPhysicsPasses(const HostFrame& frame) {
  if (!body_.Exists() || !spring_.Exists() || !flowTerms_.HasFramebuffer() || physicsFbo_[body_.current] == 0) return;
  // The spring pair follows the body pair's index.
  const GLuint springNow = spring_.target[body_.current].GetTextureHandle();
  const float margin = static_cast<float>(qor::frame::kFlowMargin);
  const float dt = frame.time.frameStep;
  {
    const FlowTermsProgram& flow = flowTermsProgram_;
    ffglex::ScopedShaderBinding program(flow.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(flow.fieldTex.Unit(), stabField_.Current().GetTextureHandle());
    units.Bind(flow.physVTex.Unit(), springNow);
    glUniform2f(flow.fieldTexel, frame.fieldTexel[0], frame.fieldTexel[1]);
    glUniform1f(flow.dt, dt);
    glUniform1f(flow.margin, margin);
    DrawInto(frame, flowTerms_);
  }
  {
    const BodyPhysicsProgram& physics = physicsProgram_;
    ffglex::ScopedShaderBinding program(physics.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(physics.fieldTex.Unit(), stabField_.Current().GetTextureHandle());
    units.Bind(physics.physTex.Unit(), body_.Current().GetTextureHandle());
    units.Bind(physics.physVTex.Unit(), springNow);
    units.Bind(physics.flowTerms.Unit(), flowTerms_.GetTextureHandle());
    glUniform2f(physics.fieldTexel, frame.fieldTexel[0], frame.fieldTexel[1]);
    glUniform2f(physics.flowScale, 1.0f / static_cast<float>(flowTerms_.GetWidth()),
                1.0f / static_cast<float>(flowTerms_.GetHeight()));
    glUniform1f(physics.flowMargin, margin);
    glUniform1f(physics.dt, dt);
    glUniform1f(physics.warm, qor::frame::Warm(warm_.physics));
    glUniform1f(physics.inertia, frame.params.inertia);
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
  units.Bind(inertiaProgram_.physTex.Unit(), body_.Current().GetTextureHandle());
  const GLint* viewport = frame.host.viewport;
  glUniform1f(inertiaProgram_.aspYX,
              static_cast<float>(viewport[3]) / static_cast<float>(viewport[2] > 1 ? viewport[2] : 1));
  DrawInto(frame, inertiaTarget_);
}

}  // namespace qor::framework
