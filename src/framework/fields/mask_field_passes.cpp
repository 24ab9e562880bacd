// Mask field and its two separable blurs: field work A ends up holding
// (mask, small blur, large blur, luma) at field size.
#include "framework/fields/analysis_fields.h"
#include "framework/pass_uniforms.h"
#include "kit/gl_scopes.h"

namespace qor::framework {

using namespace qor::slots;

void AnalysisFields::RunMaskFieldPasses(const HostFrame& frame, GLuint input) {
  ffglex::RenderTarget& a = fieldWork_.target[0];
  ffglex::RenderTarget& b = fieldWork_.target[1];
  {
    ffglex::ScopedShaderBinding program(maskProgram_.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(0, input);
    glUniform2f(maskProgram_[kMaskMaxUV], frame.maxUV[0], frame.maxUV[1]);
    glUniform2f(maskProgram_[kMaskFieldTexel], frame.fieldTexel[0], frame.fieldTexel[1]);
    glUniform1f(maskProgram_[kMaskMode], frame.params.maskMode);
    glUniform1f(maskProgram_[kMaskLumaKey], frame.params.lumaKey);
    DrawInto(frame, a);
  }
  ffglex::ScopedShaderBinding program(blurProgram_.Id());
  {
    ffglex::ScopedTextureUnits units;
    units.Bind(0, a.GetTextureHandle());
    glUniform2f(blurProgram_[kBlurDir], frame.fieldTexel[0], 0.0f);
    glUniform1f(blurProgram_[kBlurPassIndex], 0.0f);
    DrawInto(frame, b);
  }
  {
    ffglex::ScopedTextureUnits units;
    units.Bind(0, b.GetTextureHandle());
    glUniform2f(blurProgram_[kBlurDir], 0.0f, frame.fieldTexel[1]);
    glUniform1f(blurProgram_[kBlurPassIndex], 1.0f);
    DrawInto(frame, a);
  }
}

}  // namespace qor::framework
