// Field stabilisation: damps flicker in the four mask-field channels; its
// result is the maskField effects read.
#include "framework/fields/analysis_fields.h"
#include "kit/gl_scopes.h"

namespace qor::framework {

void AnalysisFields::RunFieldStabilisation(const HostFrame& frame) {
  {
    const FieldStabilisationProgram& pass = fieldStabProgram_;
    ffglex::ScopedShaderBinding program(pass.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(pass.curTex.Unit(), fieldWork_.target[0].GetTextureHandle());
    units.Bind(pass.prevTex.Unit(), stabField_.Current().GetTextureHandle());
    const FrameParameters& p = frame.params;
    const float amin = p.edgeSmooth > 0.001f ? static_cast<float>(1.0 - p.smoothing) : 1.0f;
    glUniform1f(pass.amin, amin);
    glUniform1f(pass.warm, qor::frame::Warm(warm_.fieldStab));
    DrawInto(frame, stabField_.Other());
  }
  stabField_.Flip();
  qor::frame::CountDown(warm_.fieldStab);
}

}  // namespace qor::framework
