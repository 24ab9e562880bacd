// Stabilised input: which of its passes run, and the GL set-up and release
// of its programs and pairs.
#include "framework/input/stabilised_input.h"

#include <algorithm>

#include "diagnostics/pass_timer.h"
#include "shader_sources.h"

namespace qor::framework {

namespace shaders = qor::shaders;

bool StabilisedInput::Build(BuildStep step, const BuildContext& /*context*/) {
  if (step != BuildStep::kInputStabilisation) return true;
  // Two builds of the input stabilisation: the input at the pair's size
  // (the usual case) is fetched texel by texel, a larger one is filtered.
  return BuildPass(inputStabProgram_, "input stabilisation",
                   WithDefine(shaders::kInputStabilise, "INPUT_AT_PAIR_SIZE")) &&
         BuildPass(inputStabScaledProgram_, "input stabilisation (filtered)", shaders::kInputStabilise);
}

void StabilisedInput::Run(const HostFrame& frame, PublishedTextures& published) {
  qor::diagnostics::PassTimerMarker(qor::diagnostics::kGroupStab);
  const FrameParameters& p = frame.params;
  published.input = RunPasses(frame, p.personScope && p.edgeSmooth > 0.001f, p.revealRequested);
  published.revealField = reveal_.Exists() ? reveal_.Current().GetTextureHandle() : 0;
}

GLuint StabilisedInput::RunPasses(const HostFrame& frame, bool person, bool reveal) {
  if (!person && !reveal) {
    stabilisationActive_ = false;
    revealActive_ = false;
    return frame.hostInput;
  }
  if (!stabilisationActive_) {
    warm_.inputStab = 2;
    warm_.reveal = 2;
  }
  if (reveal && !revealActive_) warm_.reveal = 2;
  stabilisationActive_ = true;
  revealActive_ = reveal;

  if (!EnsurePair(frame)) return frame.hostInput;
  RunInputStabilisation(frame);
  if (reveal && EnsureReveal(frame)) RunMotionReveal(frame, *revealProgram_.IfReady());
  return stabInput_.Current().GetTextureHandle();
}

bool StabilisedInput::EnsurePair(const HostFrame& frame) {
  qor::frame::Size size{frame.hardwareWidth, frame.hardwareHeight};
  if (frame.renderScale < 0.999f) {
    size.width = std::min(size.width, frame.renderSize.width);
    size.height = std::min(size.height, frame.renderSize.height);
  }
  // Cleared: the pass reads the previous colour where the new alpha is near
  // zero, so fresh memory must not reach the picture.
  const TargetStatus status = stabInput_.Ensure(size, GL_RGBA8, true, frame.host);
  if (status != TargetStatus::kKept) {
    // The reveal history belongs to the old pair.
    reveal_.Release();
    warm_.inputStab = 2;
    warm_.reveal = 2;
  }
  return status != TargetStatus::kFailed;
}

bool StabilisedInput::EnsureReveal(const HostFrame& frame) {
  const bool built = revealProgram_.Get([](MotionRevealProgram& program) {
    return BuildPass(program, "motion reveal", shaders::kMotionReveal);
  }) != nullptr;
  if (!built) return false;
  // Not cleared: the two cold runs that follow ignore the history.
  const TargetStatus status = reveal_.Ensure(stabInput_.Size(), GL_RGBA8, false, frame.host);
  if (status == TargetStatus::kMade) warm_.reveal = 2;
  return status != TargetStatus::kFailed;
}

void StabilisedInput::Release() {
  inputStabProgram_.Release();
  inputStabScaledProgram_.Release();
  revealProgram_.Release();
  stabInput_.Release();
  reveal_.Release();
  stabilisationActive_ = false;
  revealActive_ = false;
}

}  // namespace qor::framework
