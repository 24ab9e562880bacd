// Mask field and its two separable blurs: field work A ends up holding
// (mask, small blur, large blur, luma) at field size.
#include "framework/fields/analysis_fields.h"
#include "kit/gl_scopes.h"

namespace qor::framework {

void AnalysisFields::RunMaskFieldPasses(const HostFrame& frame, GLuint input) {
  ffglex::RenderTarget& a = fieldWork_.target[0];
  ffglex::RenderTarget& b = fieldWork_.target[1];
  {
    const MaskFieldProgram& mask = maskProgram_;
    ffglex::ScopedShaderBinding program(mask.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(mask.inputTexture.Unit(), input);
    glUniform2f(mask.maxUV, frame.maxUV[0], frame.maxUV[1]);
    glUniform2f(mask.fieldTexel, frame.fieldTexel[0], frame.fieldTexel[1]);
    glUniform1f(mask.maskMode, frame.params.maskMode);
    glUniform1f(mask.lumaKey, frame.params.lumaKey);
    DrawInto(frame, a);
  }
  const FieldBlurProgram& blur = blurProgram_;
  ffglex::ScopedShaderBinding program(blur.Id());
  {
    ffglex::ScopedTextureUnits units;
    units.Bind(blur.src.Unit(), a.GetTextureHandle());
    glUniform2f(blur.dir, frame.fieldTexel[0], 0.0f);
    glUniform1f(blur.passIndex, 0.0f);
    DrawInto(frame, b);
  }
  {
    ffglex::ScopedTextureUnits units;
    units.Bind(blur.src.Unit(), b.GetTextureHandle());
    glUniform2f(blur.dir, 0.0f, frame.fieldTexel[1]);
    glUniform1f(blur.passIndex, 1.0f);
    DrawInto(frame, a);
  }
}

}  // namespace qor::framework
