// Drawing helpers shared by the passes.
#include "framework/fx_base.h"
#include "framework/pass_uniforms.h"
#include "kit/gl_scopes.h"

// Draws the quad with the current program into a target, covering it.
void FXBase::DrawInto(const ffglex::RenderTarget& target) {
  ffglex::ScopedFBOBinding binding(target.GetFBOHandle(), hostDrawFbo_, hostReadFbo_);
  glViewport(0, 0, target.GetWidth(), target.GetHeight());
  quad_.Draw();
}

// The analysis textures effect code reads in the pre, state and main passes.
void FXBase::BindAnalysisUnits(ffglex::ScopedTextureUnits& units, const FrameInputs& in, bool withPre,
                               bool withState) {
  using namespace qor::slots;
  units.Bind(kUnitInput, in.inputTexture);
  units.Bind(kUnitMaskField, stabField_.Current().GetTextureHandle());
  if (motionOwned_) units.Bind(kUnitMotionField, motion_.Current().GetTextureHandle());
  if (withPre && preEnabled_ && preTarget_.HasFramebuffer()) units.Bind(kUnitPre, preTarget_.GetTextureHandle());
  units.Bind(kUnitPhysField, body_.Current().GetTextureHandle());
  if (withState && stateEnabled_ && state_.Exists()) units.Bind(kUnitState, state_.Current().GetTextureHandle());
}
