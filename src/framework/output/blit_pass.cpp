// Blit: the scaled main image drawn over the host's viewport; linear
// filtering does the upscale.
#include "framework/output/output_stage.h"
#include "framework/pass_uniforms.h"
#include "kit/gl_scopes.h"
#include "kit/screen_quad.h"

namespace qor::framework {

using namespace qor::slots;

void OutputStage::RunBlit(const FrameInputs& in) {
  const ffglex::RenderTarget* target = scaleHolder_.Target();
  if (target == nullptr || !blitProgram_.IsReady()) return;
  ffglex::ScopedShaderBinding program(blitProgram_.Id());
  ffglex::ScopedTextureUnits units;
  units.Bind(0, target->GetTextureHandle());
  glUniform1i(blitProgram_[kBlitSrc], 0);
  in.quad->Draw();
}

}  // namespace qor::framework
