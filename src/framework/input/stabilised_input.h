// The stabilised input and the motion-reveal history (group "stab"): a
// low-passed copy of the host input that replaces it for the rest of the
// frame, and a fading trail of the pixels that changed. Owns both programs
// of the input stabilisation, the lazily built reveal program, the two
// pairs at the stabilised-input size, their warm-up counters and the active
// flags. Publishes the stabilised input (as the frame's input texture) and
// `revealField`.
#pragma once

#include "framework/frame_inputs.h"
#include "framework/pass_common.h"
#include "framework/pass_program.h"

namespace qor::framework {

class StabilisedInput {
 public:
  StabilisedInput() = default;
  StabilisedInput(const StabilisedInput&) = delete;
  StabilisedInput& operator=(const StabilisedInput&) = delete;

  // GL set-up: the two builds of the input stabilisation.
  bool BuildPrograms();
  // The group: `person` asks for the stabilisation of the key's edges,
  // `reveal` for the motion reveal (which needs the stabilisation too).
  // Replaces the frame's input texture when the stabilisation ran and
  // publishes the reveal history whenever its pair exists.
  void Run(FrameInputs& in, bool person, bool reveal) {
    RunPasses(in, person, reveal);
    in.revealField = reveal_.Exists() ? reveal_.Current().GetTextureHandle() : 0;
  }
  // Frees programs and pairs; clears the active and failed flags. Warm-up
  // counters and ping-pong indices stay: re-made pairs reset them.
  void Release();

  qor::frame::Size Size() const { return stabInputSize_; }
  double MemoryBytes() const { return stabInput_.MemoryBytes() + reveal_.MemoryBytes(); }

 private:
  void RunPasses(FrameInputs& in, bool person, bool reveal);
  bool EnsurePair(const FrameInputs& in);
  bool EnsureRevealProgram();
  bool EnsureRevealPair();
  void RunInputStabilisation(FrameInputs& in);
  void RunMotionReveal(const FrameInputs& in);

  qor::PassProgram inputStabProgram_, inputStabScaledProgram_, revealProgram_;
  bool revealProgramFailed_ = false;
  TargetPair stabInput_;
  TargetPair reveal_;
  qor::frame::Size stabInputSize_;
  bool stabilisationActive_ = false;
  bool revealActive_ = false;
  struct WarmUp {
    int inputStab = 2, reveal = 2;
  } warm_;
};

}  // namespace qor::framework
