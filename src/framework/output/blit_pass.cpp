// Blit: the scaled main image drawn over the host's viewport; linear
// filtering does the upscale.
#include "diagnostics/pass_timer.h"
#include "framework/output/output_stage.h"
#include "framework/pass_common.h"
#include "kit/gl_scopes.h"
#include "kit/screen_quad.h"

namespace qor::framework {

void OutputStage::Run(const HostFrame& frame, PublishedTextures& published) {
  qor::diagnostics::PassTimerMarker(qor::diagnostics::kGroupBlit);
  const BlitProgram* blit = blitProgram_.IfReady();
  const ffglex::RenderTarget* target = scaleHolder_.Target();
  if (published.effectImageOwner != this || target == nullptr || blit == nullptr) return;
  ffglex::ScopedShaderBinding program(blit->Id());
  ffglex::ScopedTextureUnits units;
  units.Bind(blit->src.Unit(), target->GetTextureHandle());
  ScopedPass pass(PassDescription::IntoHost(frame.host), frame.host);
  frame.quad->Draw();
}

}  // namespace qor::framework
