// Motion field: raw luma change at field size plus a diffusing, fading trail.
#include "framework/fields/analysis_fields.h"
#include "framework/pass_uniforms.h"
#include "kit/gl_scopes.h"

namespace qor::framework {

using namespace qor::slots;

void AnalysisFields::RunMotionFieldPass(const FrameInputs& in) {
  if (!motion_.Exists() || !motionProgram_.IsReady()) return;
  const double decay = qor::frame::DecayPerFrame(in.motionDecay, in.previousFrameStep);
  {
    ffglex::ScopedShaderBinding program(motionProgram_.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(0, in.inputTexture);
    units.Bind(1, motion_.Current().GetTextureHandle());
    glUniform1i(motionProgram_[kMotionInput], 0);
    glUniform1i(motionProgram_[kMotionPrev], 1);
    glUniform2f(motionProgram_[kMotionMaxUV], in.maxUV[0], in.maxUV[1]);
    glUniform2f(motionProgram_[kMotionFieldTexel], in.fieldTexel[0], in.fieldTexel[1]);
    glUniform1f(motionProgram_[kMotionSens], in.motionSens);
    glUniform1f(motionProgram_[kMotionDecay], static_cast<float>(decay));
    glUniform1f(motionProgram_[kMotionWarm], qor::frame::Warm(warm_.motion));
    DrawInto(in, motion_.Other());
  }
  motion_.Flip();
  qor::frame::CountDown(warm_.motion);
}

}  // namespace qor::framework
