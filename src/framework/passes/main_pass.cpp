// Main pass: the effect's own program with every analysis texture on its
// fixed unit.
#include <cmath>

#include "framework/fx_base.h"
#include "framework/pass_uniforms.h"
#include "kit/gl_scopes.h"

using namespace qor::slots;

void FXBase::RunMainPass(const FrameInputs& in, const ffglex::RenderTarget* target) {
  const float beatClock = BeatClockAfterUpdate(in);
  ffglex::ScopedShaderBinding program(mainShader_.GetGLID());
  ffglex::ScopedTextureUnits units;
  BindAnalysisUnits(units, in, true, true);
  if (switches_.motionReveal && reveal_.Exists()) units.Bind(kUnitReveal, reveal_.Current().GetTextureHandle());

  glUniform2f(mainExtras_.maxUV, in.maxUV[0], in.maxUV[1]);
  glUniform2f(mainExtras_.fieldTexel, in.fieldTexel[0], in.fieldTexel[1]);
  glUniform1f(mainExtras_.beatClock, beatClock);
  if (target != nullptr) {
    glUniform2f(mainExtras_.resolution, static_cast<float>(target->GetWidth()),
                static_cast<float>(target->GetHeight()));
  }
  if (switches_.genericInertia) {
    const bool pre = in.bigOutput && inertiaTarget_.HasFramebuffer();
    if (pre) units.Bind(kUnitInertia, inertiaTarget_.GetTextureHandle());
    glUniform1f(mainExtras_.fxInertiaPre, pre ? 1.0f : 0.0f);
  }
  if (preEnabled_ && preTarget_.HasFramebuffer()) {
    glUniform2f(mainExtras_.preTexel, 1.0f / static_cast<float>(preSize_.width),
                1.0f / static_cast<float>(preSize_.height));
  }
  if (stateEnabled_ && state_.Exists()) {
    glUniform2f(mainExtras_.stateTexel, 1.0f / static_cast<float>(stateSize_.width),
                1.0f / static_cast<float>(stateSize_.height));
    glUniform1f(mainExtras_.stateDt, stateDt_);
  }
  if (historyFrames_ > 0 && echoSize_.width > 0) {
    const int n = historyFrames_;
    float age[4] = {0.f, 0.f, 0.f, 0.f};
    for (int i = 0; i < 4; ++i) {
      const int back = i < n - 1 ? i : n - 1;
      const int slot = (((echoWriteIndex_ - 1 - back) % n) + n) % n;
      units.Bind(kUnitEcho0 + static_cast<unsigned>(i), echo_[static_cast<size_t>(slot)].GetTextureHandle());
      const double a = in.now - echoCaptureTime_[static_cast<size_t>(slot)];
      age[i] = a > 0.0 ? static_cast<float>(a) : 0.0f;
    }
    glUniform4f(mainExtras_.echoAge, age[0], age[1], age[2], age[3]);
    glUniform1i(mainExtras_.echoCount, n);
  }

  if (switches_.brand) OnBrandUniforms(mainShader_.GetGLID());
  OnBeforeMain();
  quad_.Draw();
  OnAfterMain();
  if (switches_.brand) OnAfterBrand();
}
