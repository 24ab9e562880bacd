// Motion field: raw luma change at field size plus a diffusing, fading trail.
#include "framework/fields/analysis_fields.h"
#include "framework/pass_uniforms.h"
#include "kit/gl_scopes.h"

namespace qor::framework {

using namespace qor::slots;

void AnalysisFields::RunMotionFieldPass(const HostFrame& frame, GLuint input) {
  if (!motion_.Exists() || !motionProgram_.IsReady()) return;
  const double decay = qor::frame::DecayPerFrame(frame.params.motionDecay, frame.time.previousFrameStep);
  {
    ffglex::ScopedShaderBinding program(motionProgram_.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(0, input);
    units.Bind(1, motion_.Current().GetTextureHandle());
    glUniform2f(motionProgram_[kMotionMaxUV], frame.maxUV[0], frame.maxUV[1]);
    glUniform2f(motionProgram_[kMotionFieldTexel], frame.fieldTexel[0], frame.fieldTexel[1]);
    glUniform1f(motionProgram_[kMotionSens], frame.params.motionSens);
    glUniform1f(motionProgram_[kMotionDecay], static_cast<float>(decay));
    glUniform1f(motionProgram_[kMotionWarm], qor::frame::Warm(warm_.motion));
    DrawInto(frame, motion_.Other());
  }
  motion_.Flip();
  qor::frame::CountDown(warm_.motion);
}

}  // namespace qor::framework
