// Motion field: raw luma change at field size plus a diffusing, fading trail.
#include "framework/fields/analysis_fields.h"
#include "kit/gl_scopes.h"

namespace qor::framework {

void AnalysisFields::RunMotionFieldPass(const HostFrame& frame, GLuint input) {
  if (!motion_.Exists() || !motionProgram_.IsReady()) return;
  const double decay = qor::frame::DecayPerFrame(frame.params.motionDecay, frame.time.previousFrameStep);
  {
    const MotionFieldProgram& pass = motionProgram_;
    ffglex::ScopedShaderBinding program(pass.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(pass.inputTexture.Unit(), input);
    units.Bind(pass.prevTex.Unit(), motion_.Current().GetTextureHandle());
    glUniform2f(pass.maxUV, frame.maxUV[0], frame.maxUV[1]);
    glUniform2f(pass.fieldTexel, frame.fieldTexel[0], frame.fieldTexel[1]);
    glUniform1f(pass.sens, frame.params.motionSens);
    glUniform1f(pass.decay, static_cast<float>(decay));
    glUniform1f(pass.warm, qor::frame::Warm(warm_.motion));
    DrawInto(frame, motion_.Other());
  }
  motion_.Flip();
  qor::frame::CountDown(warm_.motion);
}

}  // namespace qor::framework
