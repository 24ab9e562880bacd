// Mask field and its two separable blurs: field work A ends up holding
// (mask, small blur, large blur, luma) at field size.
#include "framework/fields/analysis_fields.h"
#include "framework/pass_uniforms.h"
#include "kit/gl_scopes.h"

namespace qor::framework {

using namespace qor::slots;

void AnalysisFields::RunMaskFieldPasses(const FrameInputs& in) {
  ffglex::RenderTarget& a = fieldWork_.target[0];
  ffglex::RenderTarget& b = fieldWork_.target[1];
  {
    ffglex::ScopedShaderBinding program(maskProgram_.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(0, in.inputTexture);
    glUniform1i(maskProgram_[kMaskInput], 0);
    glUniform2f(maskProgram_[kMaskMaxUV], in.maxUV[0], in.maxUV[1]);
    glUniform2f(maskProgram_[kMaskFieldTexel], in.fieldTexel[0], in.fieldTexel[1]);
    glUniform1f(maskProgram_[kMaskMode], in.maskMode);
    glUniform1f(maskProgram_[kMaskLumaKey], in.lumaKey);
    DrawInto(in, a);
  }
  ffglex::ScopedShaderBinding program(blurProgram_.Id());
  glUniform1i(blurProgram_[kBlurSrc], 0);
  {
    ffglex::ScopedTextureUnits units;
    units.Bind(0, a.GetTextureHandle());
    glUniform2f(blurProgram_[kBlurDir], in.fieldTexel[0], 0.0f);
    glUniform1f(blurProgram_[kBlurPassIndex], 0.0f);
    DrawInto(in, b);
  }
  {
    ffglex::ScopedTextureUnits units;
    units.Bind(0, b.GetTextureHandle());
    glUniform2f(blurProgram_[kBlurDir], 0.0f, in.fieldTexel[1]);
    glUniform1f(blurProgram_[kBlurPassIndex], 1.0f);
    DrawInto(in, a);
  }
}

}  // namespace qor::framework
