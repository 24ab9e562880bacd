// The per-frame render operation: decides which passes run, sizes their
// targets, runs them in order and lands the finished image in the host's
// framebuffer.
#include <algorithm>
#include <cmath>

#include "debris/material_table.h"
#include "diagnostics/pass_timer.h"
#include "framework/fx_base.h"
#include "framework/pass_uniforms.h"
#include "kit/gl_scopes.h"

bool FXBase::Render(const ffgl::ProcessOpenGLStruct* frame) {
  // 1. An input is required.
  if (frame == nullptr || frame->numInputTextures == 0 || frame->inputTextures == nullptr ||
      frame->inputTextures[0] == nullptr) {
    return false;
  }
  const ffgl::TextureRecord& input = *frame->inputTextures[0];
  if (input.Handle == 0 || input.Width == 0 || input.Height == 0) return false;

  // 2. Field targets at the declared viewport's proportions.
  const qor::frame::Size field =
      qor::frame::FieldSize(static_cast<int>(viewport_.width), static_cast<int>(viewport_.height));
  if (!EnsureFieldTargets(field.height)) return false;

  FrameInputs in;
  in.inputTexture = input.Handle;
  in.hardwareWidth = static_cast<int>(std::max(input.HardwareWidth, input.Width));
  in.hardwareHeight = static_cast<int>(std::max(input.HardwareHeight, input.Height));
  in.maxUV[0] = static_cast<float>(input.Width) / static_cast<float>(in.hardwareWidth);
  in.maxUV[1] = static_cast<float>(input.Height) / static_cast<float>(in.hardwareHeight);
  in.fieldTexel[0] = 1.0f / static_cast<float>(fieldSize_.width);
  in.fieldTexel[1] = 1.0f / static_cast<float>(fieldSize_.height);
  in.now = hostTime_;
  in.previousFrameStep = frameStep_;

  // 3. Mask rule.
  in.personScope = ReadParam(slots_.scope, 1.0f) >= 0.5f;
  in.maskMode = in.personScope ? static_cast<float>(ReadOption(slots_.maskSource, 0)) : 2.0f;
  in.lumaKey = ReadParam(slots_.lumaKey, 0.12f);

  // 4. The host's viewport, restored at the end whatever happens.
  ffglex::ScopedViewport hostViewport;
  for (int i = 0; i < 4; ++i) in.viewport[i] = hostViewport.Saved()[i];
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &hostDrawFbo_);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &hostReadFbo_);

  // 6. Render scale and size from this frame's GL viewport.
  in.renderScale = qor::frame::RenderScale(ReadOption(slots_.renderScale, 0), in.viewport[2], in.viewport[3]);
  in.renderSize = qor::frame::RenderSize(in.viewport[2], in.viewport[3], in.renderScale);
  in.bigOutput = qor::frame::IsBigOutput(switches_.genericInertia, in.renderSize);
  in.beatClockBefore = barCounter_ + barPhase_;

  // 5. Performance log.
  perfMonitor_.FrameStart();

  // 7. "stab"
  using namespace qor::diagnostics;
  PassTimerMarker(kGroupStab);
  RunStabilisationGroup(in);

  // 8. "fields"
  PassTimerMarker(kGroupFields);
  RunMaskFieldPasses(in);
  RunFieldStabilisation(in);
  if (motionOwned_) RunMotionFieldPass(in);
  frameStep_ = qor::frame::AdvanceFrameStep(lastHostTime_, in.now);
  in.inertia = ReadParam(slots_.inertia, 1.0f);
  RunBodyPhysicsPasses(in);
  if (in.bigOutput && in.inertia > 0.0f && inertiaTarget_.HasFramebuffer()) RunInertiaLowPass(in);

  // 9.
  glViewport(in.viewport[0], in.viewport[1], in.viewport[2], in.viewport[3]);
  OnAfterFields();

  // 10-12. Effect memories.
  PassTimerMarker(kGroupHist);
  if (historyFrames_ > 0) RunHistoryCapture(in);
  PassTimerMarker(kGroupPre);
  if (preEnabled_) RunPrePass(in);
  PassTimerMarker(kGroupState);
  if (stateEnabled_) RunStatePasses(in);

  // 13. Where the main pass draws: the debris target while debris runs,
  // else the scale target for a reduced render scale, else the host's
  // framebuffer.
  PassTimerMarker(kGroupMain);
  const bool debrisActive = PrepareDebris(in);
  const ffglex::RenderTarget* target = nullptr;
  if (debrisActive) {
    target = debris_.Target();
  } else if (in.renderScale < 0.999f) {
    if (EnsureBlitProgram() && qor::PoolAcquire(scaleHolder_, in.renderSize.width, in.renderSize.height)) {
      target = scaleHolder_.Target();
      scaleTargetSize_ = in.renderSize;
    } else {
      scaleTargetSize_ = qor::frame::Size{};
    }
  }

  // 14. Main pass.
  if (target != nullptr) {
    ffglex::ScopedFBOBinding binding(target->GetFBOHandle(), hostDrawFbo_, hostReadFbo_);
    ffglex::ClearRenderTarget(*target);
    RunMainPass(in, target);
  } else {
    glViewport(in.viewport[0], in.viewport[1], in.viewport[2], in.viewport[3]);
    RunMainPass(in, nullptr);
  }

  // 15. "blit"
  PassTimerMarker(kGroupBlit);
  if (target != nullptr && !debrisActive) {
    glViewport(in.viewport[0], in.viewport[1], in.viewport[2], in.viewport[3]);
    RunBlit(in);
  }

  // 16. "debris": simulation, atlas and the render pass, which writes the
  // finished frame.
  PassTimerMarker(kGroupDebris);
  if (debrisActive) RunDebris(in);

  // 17. End of frame diagnostics.
  PassTimerCollect();
  perfMonitor_.FrameEnd(in.viewport[2], in.viewport[3], in.renderScale);
  return true;
}

void FXBase::RunStabilisationGroup(FrameInputs& in) {
  // Both stabilisations use this factor, from the previous frame's step.
  in.edgeSmooth = ReadParam(slots_.edgeSmooth, 0.8f);
  in.smoothing = qor::frame::SmoothingFactor(in.edgeSmooth, in.previousFrameStep);
  const bool person = in.personScope && in.edgeSmooth > 0.001f;
  const bool reveal = switches_.motionReveal && ReadParam(slots_.motionMode, 0.0f) > 0.5f &&
                      ReadParam(slots_.motion, 1.0f) > 0.001f;
  if (!person && !reveal) {
    stabilisationActive_ = false;
    revealActive_ = false;
    return;
  }
  if (!stabilisationActive_) {
    warm_.inputStab = 2;
    warm_.reveal = 2;
  }
  if (reveal && !revealActive_) warm_.reveal = 2;
  stabilisationActive_ = true;
  revealActive_ = reveal;

  if (!EnsureStabilisedInput(in)) return;  // later passes read the host input
  RunInputStabilisation(in);
  if (reveal && EnsureRevealProgram() && EnsureRevealPair()) RunMotionReveal(in);
}

bool FXBase::PrepareDebris(const FrameInputs& in) {
  const float amount = ReadParam(slots_.debris, 0.0f);
  const qor::debris::MaterialChoice material =
      qor::debris::ResolveMaterial(ReadParam(slots_.material, 0.0f), defaultMaterial_);
  if (!material.enabled || !(amount > 0.001f)) return false;
  return debris_.Prepare(in.renderSize.width, in.renderSize.height);
}

void FXBase::RunDebris(const FrameInputs& in) {
  qor::debris::DebrisFrame frame;
  frame.maskField = stabField_.Current().GetTextureHandle();
  frame.useMotion = motionOwned_ && motion_.Exists();
  frame.motionField = frame.useMotion ? motion_.Current().GetTextureHandle() : frame.maskField;
  frame.physField = body_.Current().GetTextureHandle();
  frame.dt = frameStep_;
  frame.amount = ReadParam(slots_.debris, 0.0f);
  frame.inertia = in.inertia;
  frame.collide = ReadParam(slots_.collide, 1.0f);
  frame.ground = ReadParam(slots_.ground, 1.0f);
  frame.materialRow = qor::debris::ResolveMaterial(ReadParam(slots_.material, 0.0f), defaultMaterial_).row;
  for (int i = 0; i < 4; ++i) frame.hostViewport[i] = in.viewport[i];
  frame.hostDrawFbo = hostDrawFbo_;
  frame.hostReadFbo = hostReadFbo_;
  debris_.Run(frame, quad_);
}

float FXBase::BeatClockAfterUpdate(const FrameInputs&) {
  qor::frame::UpdateBarCounter(barCounter_, lastBarPhase_, barPhase_);
  return barCounter_ + barPhase_;
}
