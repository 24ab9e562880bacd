// Stabilised input: which of its passes run, and the GL set-up and release
// of its programs and pairs.
#include "framework/input/stabilised_input.h"

#include <algorithm>

#include "framework/pass_common.h"
#include "kit/gl_scopes.h"
#include "shader_sources.h"

namespace qor::framework {

namespace shaders = qor::shaders;

bool StabilisedInput::BuildPrograms() {
  // Two builds of the input stabilisation: the input at the pair's size
  // (the usual case) is fetched texel by texel, a larger one is filtered.
  return BuildPass(inputStabProgram_, WithDefine(shaders::kInputStabilise, "INPUT_AT_PAIR_SIZE"),
                   {"inputTexture", "prevTex", "amin", "warm"}) &&
         BuildPass(inputStabScaledProgram_, shaders::kInputStabilise, {"inputTexture", "prevTex", "amin", "warm"});
}

void StabilisedInput::RunPasses(FrameInputs& in, bool person, bool reveal) {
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

  if (!EnsurePair(in)) return;  // later passes read the host input
  RunInputStabilisation(in);
  if (reveal && EnsureRevealProgram() && EnsureRevealPair()) RunMotionReveal(in);
}

bool StabilisedInput::EnsurePair(const FrameInputs& in) {
  qor::frame::Size size{in.hardwareWidth, in.hardwareHeight};
  if (in.renderScale < 0.999f) {
    size.width = std::min(size.width, in.renderSize.width);
    size.height = std::min(size.height, in.renderSize.height);
  }
  if (size == stabInputSize_ && stabInput_.Exists()) return true;
  reveal_.Release();
  stabInputSize_ = qor::frame::Size{};
  warm_.inputStab = 2;
  warm_.reveal = 2;
  ffglex::ScopedViewport viewport;
  for (int i = 0; i < 2; ++i) {
    // Cleared: the pass reads the previous colour where the new alpha is
    // near zero, so fresh memory must not reach the picture.
    if (!stabInput_.target[i].Recreate(size.width, size.height, GL_RGBA8) || !ClearTarget(stabInput_.target[i])) {
      stabInput_.Release();
      return false;
    }
  }
  stabInputSize_ = size;
  return true;
}

bool StabilisedInput::EnsureRevealProgram() {
  if (revealProgram_.IsReady()) return true;
  if (revealProgramFailed_) return false;
  if (!BuildPass(revealProgram_, shaders::kMotionReveal,
                 {"curTex", "prevTex", "histTex", "texel", "thr", "decay", "warm"})) {
    revealProgramFailed_ = true;
    return false;
  }
  return true;
}

bool StabilisedInput::EnsureRevealPair() {
  if (reveal_.Exists()) return true;
  // Not cleared: the two cold runs that follow ignore the history.
  warm_.reveal = 2;
  for (auto& t : reveal_.target) {
    if (!t.Recreate(stabInputSize_.width, stabInputSize_.height, GL_RGBA8)) {
      reveal_.Release();
      return false;
    }
  }
  return true;
}

void StabilisedInput::Release() {
  inputStabProgram_.Release();
  inputStabScaledProgram_.Release();
  revealProgram_.Release();
  stabInput_.Release();
  reveal_.Release();
  stabInputSize_ = qor::frame::Size{};
  stabilisationActive_ = false;
  revealActive_ = false;
  revealProgramFailed_ = false;
}

}  // namespace qor::framework
