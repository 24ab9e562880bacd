// The per-frame render operation: reads the frame's inputs, runs the
// components in their fixed order around the main pass and lands the
// finished image in the host's framebuffer.
#include <algorithm>
#include <cmath>

#include "debris/material_table.h"
#include "diagnostics/pass_timer.h"
#include "framework/fx_base.h"
#include "kit/gl_scopes.h"

// The motion reveal: compiled in, "Motion_Mode" is "Motion" and "Motion" is up.
bool FXBase::RevealRequested() const {
  return switches_.motionReveal && ReadParam(slots_.motionMode, 0.0f) > 0.5f &&
         ReadParam(slots_.motion, 1.0f) > 0.001f;
}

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
  if (!fields_.EnsureTargets(field.height)) return false;

  // 3. The input, the mask rule and the other parameters of the frame.
  FrameInputs in = ReadFrameInputs(input);

  // 4. The host's viewport, restored at the end whatever happens.
  ffglex::ScopedViewport hostViewport;
  for (int i = 0; i < 4; ++i) in.viewport[i] = hostViewport.Saved()[i];

  // 5. Performance log: the frame's timing starts here.
  perfMonitor_.FrameStart();

  // The host's framebuffer bindings, which every pass puts back.
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &in.hostDrawFbo);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &in.hostReadFbo);

  // 6. Render scale and size from this frame's GL viewport.
  in.renderScale = qor::frame::RenderScale(ReadOption(slots_.renderScale, 0), in.viewport[2], in.viewport[3]);
  in.renderSize = qor::frame::RenderSize(in.viewport[2], in.viewport[3], in.renderScale);
  in.bigOutput = qor::frame::IsBigOutput(switches_.genericInertia, in.renderSize);

  // 7. "stab": stabilised input and motion-reveal history.
  using namespace qor::diagnostics;
  PassTimerMarker(kGroupStab);
  input_.Run(in, in.personScope && in.edgeSmooth > 0.001f, RevealRequested());

  // 8. "fields": the analysis fields, frame step included.
  PassTimerMarker(kGroupFields);
  fields_.Run(in);

  // 9.
  glViewport(in.viewport[0], in.viewport[1], in.viewport[2], in.viewport[3]);
  OnAfterFields();

  // 10-12. Effect memories.
  PassTimerMarker(kGroupHist);
  if (memories_.HistoryEnabled()) memories_.RunHistoryCapture(in, CaptureInterval());
  PassTimerMarker(kGroupPre);
  if (memories_.PreEnabled()) memories_.RunPrePass(in, *this);
  PassTimerMarker(kGroupState);
  if (memories_.StateEnabled()) memories_.RunStatePasses(in, *this);

  // 13. Where the main pass draws: the debris target while debris runs,
  // else the output stage's scale target for a reduced render scale, else
  // the host's framebuffer.
  PassTimerMarker(kGroupMain);
  qor::debris::DebrisFrame debrisFrame;
  const bool debrisActive = PrepareDebris(in, debrisFrame);
  const ffglex::RenderTarget* target = nullptr;
  if (debrisActive) {
    target = debris_.Target();
  } else if (in.renderScale < 0.999f) {
    target = output_.PrepareScaleTarget(in);
  }

  // 14. Main pass.
  if (target != nullptr) {
    ffglex::ScopedFBOBinding binding(target->GetFBOHandle(), in.hostDrawFbo, in.hostReadFbo);
    ffglex::ClearRenderTarget(*target);
    RunMainPass(in, target);
  } else {
    glViewport(in.viewport[0], in.viewport[1], in.viewport[2], in.viewport[3]);
    RunMainPass(in, nullptr);
  }

  // 15. "blit": the output stage.
  PassTimerMarker(kGroupBlit);
  if (target != nullptr && !debrisActive) {
    glViewport(in.viewport[0], in.viewport[1], in.viewport[2], in.viewport[3]);
    output_.RunBlit(in);
  }

  // 16. "debris": simulation, atlas and the render pass, which writes the
  // finished frame.
  PassTimerMarker(kGroupDebris);
  if (debrisActive) RunDebris(in, debrisFrame);

  // 17. End of frame diagnostics.
  PassTimerCollect();
  perfMonitor_.FrameEnd(in.viewport[2], in.viewport[3], in.renderScale);
  return true;
}

FXBase::FrameInputs FXBase::ReadFrameInputs(const ffgl::TextureRecord& input) const {
  FrameInputs in;
  in.quad = &quad_;
  in.inputTexture = input.Handle;
  in.hardwareWidth = static_cast<int>(std::max(input.HardwareWidth, input.Width));
  in.hardwareHeight = static_cast<int>(std::max(input.HardwareHeight, input.Height));
  in.maxUV[0] = static_cast<float>(input.Width) / static_cast<float>(in.hardwareWidth);
  in.maxUV[1] = static_cast<float>(input.Height) / static_cast<float>(in.hardwareHeight);
  const qor::frame::Size fieldSize = fields_.FieldSize();
  in.fieldTexel[0] = 1.0f / static_cast<float>(fieldSize.width);
  in.fieldTexel[1] = 1.0f / static_cast<float>(fieldSize.height);
  in.now = hostTime_;
  in.previousFrameStep = fields_.FrameStep();
  in.beatClockBefore = barCounter_ + barPhase_;

  // Mask rule.
  in.personScope = ReadParam(slots_.scope, 1.0f) >= 0.5f;
  in.maskMode = in.personScope ? static_cast<float>(ReadOption(slots_.maskSource, 0)) : 2.0f;
  in.lumaKey = ReadParam(slots_.lumaKey, 0.12f);
  // Both stabilisations use this factor, from the previous frame's step.
  in.edgeSmooth = ReadParam(slots_.edgeSmooth, 0.8f);
  in.smoothing = qor::frame::SmoothingFactor(in.edgeSmooth, in.previousFrameStep);
  in.inertia = ReadParam(slots_.inertia, 1.0f);
  if (motionOwned_) {
    in.motionSens = ReadParam(slots_.motionSens, 0.6f);
    in.motionDecay = ReadParam(slots_.motionDecay, 0.92f);
  }
  return in;
}

// "Delay", when the effect declares it, sets the capture interval.
float FXBase::CaptureInterval() const {
  return slots_.delay >= 0 ? std::max(ReadParam(slots_.delay, 0.1f), 0.02f) : memories_.HistoryInterval();
}

bool FXBase::PrepareDebris(const FrameInputs& in, qor::debris::DebrisFrame& frame) {
  frame.amount = ReadParam(slots_.debris, 0.0f);
  const qor::debris::MaterialChoice material =
      qor::debris::ResolveMaterial(ReadParam(slots_.material, 0.0f), defaultMaterial_);
  frame.materialRow = material.row;
  if (!material.enabled || !(frame.amount > 0.001f)) return false;
  return debris_.Prepare(in.renderSize.width, in.renderSize.height);
}

void FXBase::RunDebris(const FrameInputs& in, qor::debris::DebrisFrame& frame) {
  frame.maskField = in.fields.maskField;
  frame.useMotion = in.fields.motionReady;
  frame.motionField = in.fields.motionField;  // the simulation falls back to the mask field itself
  frame.physField = in.fields.physField;
  frame.dt = in.frameStep;
  frame.inertia = in.inertia;
  frame.collide = ReadParam(slots_.collide, 1.0f);
  frame.ground = ReadParam(slots_.ground, 1.0f);
  for (int i = 0; i < 4; ++i) frame.hostViewport[i] = in.viewport[i];
  frame.hostDrawFbo = in.hostDrawFbo;
  frame.hostReadFbo = in.hostReadFbo;
  debris_.Run(frame, quad_);
}

float FXBase::BeatClockAfterUpdate() {
  qor::frame::UpdateBarCounter(barCounter_, lastBarPhase_, barPhase_);
  return barCounter_ + barPhase_;
}
