// Field stabilisation: damps flicker in the four mask-field channels; its
// result is the maskField effects read.
#include "framework/fields/analysis_fields.h"
#include "framework/pass_uniforms.h"
#include "kit/gl_scopes.h"

namespace qor::framework {

using namespace qor::slots;

void AnalysisFields::RunFieldStabilisation(const HostFrame& frame) {
  {
    ffglex::ScopedShaderBinding program(fieldStabProgram_.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(0, fieldWork_.target[0].GetTextureHandle());
    units.Bind(1, stabField_.Current().GetTextureHandle());
    const FrameParameters& p = frame.params;
    const float amin = p.edgeSmooth > 0.001f ? static_cast<float>(1.0 - p.smoothing) : 1.0f;
    glUniform1f(fieldStabProgram_[kFieldStabAmin], amin);
    glUniform1f(fieldStabProgram_[kFieldStabWarm], qor::frame::Warm(warm_.fieldStab));
    DrawInto(frame, stabField_.Other());
  }
  stabField_.Flip();
  qor::frame::CountDown(warm_.fieldStab);
}

}  // namespace qor::framework
