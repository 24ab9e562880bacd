// Main pass: the effect's own program with every analysis texture and
// effect memory on its fixed unit.
#include <cmath>

#include "framework/fx_base.h"
#include "framework/pass_common.h"
#include "framework/pass_uniforms.h"
#include "kit/gl_scopes.h"

using namespace qor::slots;

void FXBase::RunMainPass(const FrameInputs& in, const ffglex::RenderTarget* target) {
  const float beatClock = BeatClockAfterUpdate();
  ffglex::ScopedShaderBinding program(mainShader_.GetGLID());
  ffglex::ScopedTextureUnits units;
  qor::framework::BindAnalysisUnits(units, in, memories_.PreTexture(), memories_.StateTexture());
  if (switches_.motionReveal && in.revealField != 0) units.Bind(kUnitReveal, in.revealField);

  glUniform2f(mainExtras_.maxUV, in.maxUV[0], in.maxUV[1]);
  glUniform2f(mainExtras_.fieldTexel, in.fieldTexel[0], in.fieldTexel[1]);
  glUniform1f(mainExtras_.beatClock, beatClock);
  if (target != nullptr) {
    glUniform2f(mainExtras_.resolution, static_cast<float>(target->GetWidth()),
                static_cast<float>(target->GetHeight()));
  }
  if (switches_.genericInertia) {
    const bool pre = in.bigOutput && in.fields.inertiaField != 0;
    if (pre) units.Bind(kUnitInertia, in.fields.inertiaField);
    glUniform1f(mainExtras_.fxInertiaPre, pre ? 1.0f : 0.0f);
  }
  if (memories_.AnyEnabled()) memories_.SendMainUniforms(units, in, mainExtras_.memories);

  if (switches_.brand) OnBrandUniforms(mainShader_.GetGLID());
  OnBeforeMain();
  quad_.Draw();
  OnAfterMain();
  if (switches_.brand) OnAfterBrand();
}
