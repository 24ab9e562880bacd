// The per-frame render operation: reads the frame's record, runs the
// components in their fixed order around the main pass and lands the
// finished image in the host's framebuffer.
#include <algorithm>
#include <cmath>

#include "diagnostics/pass_timer.h"
#include "framework/debris/material_table.h"
#include "framework/fx_base.h"
#include "kit/gl_scopes.h"

// Chosen before the frame so that the kit makes the program current and
// sends its standard uniforms to it; the frame's main pass draws with it.
const FXBase::StandardLocations& FXBase::FrameMainProgram() {
  return main_.ForFrame({ReadParam(slots_.volume3D, 1.0f), ReadParam(slots_.inertia, 1.0f)});
}

bool FXBase::Render(const ffgl::ProcessOpenGLStruct* frame) {
  // 1. An input is required.
  if (frame == nullptr || frame->numInputTextures == 0 || frame->inputTextures == nullptr ||
      frame->inputTextures[0] == nullptr) {
    return false;
  }
  const ffgl::TextureRecord& input = *frame->inputTextures[0];
  if (input.Handle == 0 || input.Width == 0 || input.Height == 0) return false;

  // 2. Field targets at the declared viewport's proportions, squashed to
  // the height limit for tall strips; made afresh, they hold no physics
  // history, so the frame clock starts again.
  const qor::frame::Size field = qor::frame::FieldSize(static_cast<int>(viewport_.width),
                                                       static_cast<int>(viewport_.height), fieldHeightLimit_);
  const qor::framework::TargetStatus fieldTargets = fields_.EnsureTargets(field.height);
  if (fieldTargets == qor::framework::TargetStatus::kFailed) return false;
  if (fieldTargets == qor::framework::TargetStatus::kMade) clock_.Restart();

  // 4. The host's viewport, restored at the end whatever happens.
  ffglex::ScopedViewport hostViewport;
  // 5. The performance log times the frame from here.
  perfMonitor_.FrameStart();
  // 3, 6. The frame's record: the host's framebuffer bindings (every pass
  // puts them and the viewport back), the render scale and size, the clock,
  // the input, the mask rule and the other parameters.
  const HostFrame host = ReadHostFrame(input, field, hostViewport.Saved());

  // 7-9. "stab" and "fields", then the effect's hook.
  PublishedTextures published;
  RunPhase(Phase::kAnalysis, host, published);
  OnAfterFields();
  // 10-12. "hist", "pre", "state".
  RunPhase(Phase::kMemories, host, published);

  // 13-14. "main": into the debris target while debris runs, else the
  // output stage's scale target at a reduced render scale, else the host's
  // framebuffer.
  qor::diagnostics::PassTimerMarker(qor::diagnostics::kGroupMain);
  ChooseEffectTarget(host, published);
  main_.Run(host, published, effectLink_);

  // 15-16. "blit", then "debris": whichever took the main pass's image
  // finishes the frame into the host's framebuffer.
  RunPhase(Phase::kFinish, host, published);

  // 17. End of frame diagnostics.
  qor::diagnostics::PassTimerCollect();
  perfMonitor_.FrameEnd(host.host.viewport[2], host.host.viewport[3], host.renderScale);
  return true;
}

void FXBase::RunPhase(Phase phase, const HostFrame& frame, PublishedTextures& published) {
  for (const ComponentEntry& entry : components_) {
    if (entry.phase == phase) entry.component->Run(frame, published);
  }
}

void FXBase::ChooseEffectTarget(const HostFrame& frame, PublishedTextures& published) {
  for (FrameComponent* component : effectTargetOffers_) {
    if (const ffglex::RenderTarget* target = component->OfferEffectTarget(frame)) {
      published.effectImage = target;
      published.effectImageOwner = component;
      return;
    }
  }
}

FXBase::HostFrame FXBase::ReadHostFrame(const ffgl::TextureRecord& input, const qor::frame::Size& fieldSize,
                                        const GLint* hostViewport) {
  HostFrame frame;
  frame.quad = &quad_;
  frame.effect = &effectLink_;
  frame.motionAnalysis = motionOwned_;
  frame.hostInput = input.Handle;
  frame.hardwareWidth = static_cast<int>(std::max(input.HardwareWidth, input.Width));
  frame.hardwareHeight = static_cast<int>(std::max(input.HardwareHeight, input.Height));
  frame.maxUV[0] = static_cast<float>(input.Width) / static_cast<float>(frame.hardwareWidth);
  frame.maxUV[1] = static_cast<float>(input.Height) / static_cast<float>(frame.hardwareHeight);
  frame.fieldSize = fieldSize;
  frame.fieldTexel[0] = 1.0f / static_cast<float>(fieldSize.width);
  frame.fieldTexel[1] = 1.0f / static_cast<float>(fieldSize.height);

  // The host's state, saved once for the whole frame.
  for (int i = 0; i < 4; ++i) frame.host.viewport[i] = hostViewport[i];
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &frame.host.drawFbo);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &frame.host.readFbo);
  // Render scale and size from this frame's GL viewport.
  const GLint* viewport = frame.host.viewport;
  frame.renderScale = qor::frame::RenderScale(ReadOption(slots_.renderScale, 0), viewport[2], viewport[3]);
  frame.renderSize = qor::frame::RenderSize(viewport[2], viewport[3], frame.renderScale);
  frame.bigOutput = qor::frame::IsBigOutput(switches_.genericInertia, frame.renderSize);

  // The clock: the smoothing and decays use the previous frame's step,
  // physics and everything after it this frame's.
  frame.time = clock_.Advance(hostTime_);
  frame.time.barPhase = barPhase_;
  frame.time.beatClockBefore = main_.BeatClockBefore(barPhase_);
  ReadParameters(frame.time.previousFrameStep, frame.params);
  return frame;
}

void FXBase::ReadParameters(float previousFrameStep, qor::framework::FrameParameters& p) const {
  // Mask rule.
  p.personScope = ReadParam(slots_.scope, 1.0f) >= 0.5f;
  p.maskMode = p.personScope ? static_cast<float>(ReadOption(slots_.maskSource, 0)) : 2.0f;
  p.lumaKey = ReadParam(slots_.lumaKey, 0.12f);
  // Both stabilisations use this factor, from the previous frame's step.
  p.edgeSmooth = ReadParam(slots_.edgeSmooth, 0.8f);
  p.smoothing = qor::frame::SmoothingFactor(p.edgeSmooth, previousFrameStep);
  p.inertia = ReadParam(slots_.inertia, 1.0f);
  if (motionOwned_) {
    p.motionSens = ReadParam(slots_.motionSens, 0.6f);
    p.motionDecay = ReadParam(slots_.motionDecay, 0.92f);
  }
  // The motion reveal: compiled in, "Motion_Mode" is "Motion" and "Motion" is up.
  p.revealRequested = switches_.motionReveal && ReadParam(slots_.motionMode, 0.0f) > 0.5f &&
                      ReadParam(slots_.motion, 1.0f) > 0.001f;
  p.hasDelay = slots_.delay >= 0;
  if (p.hasDelay) p.delay = ReadParam(slots_.delay, 0.1f);
  // Debris, read once for the whole frame.
  p.debrisAmount = ReadParam(slots_.debris, 0.0f);
  const qor::debris::MaterialChoice material =
      qor::debris::ResolveMaterial(ReadParam(slots_.material, 0.0f), defaultMaterial_);
  p.materialRow = material.row;
  p.materialEnabled = material.enabled;
  if (p.materialEnabled && p.debrisAmount > 0.001f) {
    p.collide = ReadParam(slots_.collide, 1.0f);
    p.ground = ReadParam(slots_.ground, 1.0f);
  }
}
