// The stabilised input and the motion-reveal history (group "stab"): a
// low-passed copy of the host input that stands in for it for the rest of
// the frame, and a fading trail of the pixels that changed. Owns both
// programs of the input stabilisation, the lazily built reveal program, the
// two pairs at the stabilised-input size, their warm-up counters and the
// active flags. Publishes `input` (the stabilised copy, or the host's input
// when the stabilisation did not run) and `revealField`.
#pragma once

#include "framework/frame_component.h"
#include "framework/lazy_build.h"
#include "framework/pass_common.h"
#include "framework/pass_program.h"

namespace qor::framework {

// The input stabilisation's program (input_stabilisation_pass.cpp).
struct InputStabilisationProgram : qor::PassProgram {
  qor::PassUniform amin{*this, "amin"}, warm{*this, "warm"};
  qor::PassTexture inputTexture{*this, "inputTexture"}, prevTex{*this, "prevTex"};
};

// The motion reveal's program (motion_reveal_pass.cpp).
struct MotionRevealProgram : qor::PassProgram {
  qor::PassUniform texel{*this, "texel"}, thr{*this, "thr"}, decay{*this, "decay"}, warm{*this, "warm"};
  qor::PassTexture curTex{*this, "curTex"}, prevTex{*this, "prevTex"}, histTex{*this, "histTex"};
};

class StabilisedInput : public FrameComponent {
 public:
  StabilisedInput() = default;
  StabilisedInput(const StabilisedInput&) = delete;
  StabilisedInput& operator=(const StabilisedInput&) = delete;

  // The two builds of the input stabilisation.
  bool Build(BuildStep step, const BuildContext& context) override;
  // Stabilises when the scope is the person with smoothing on, or when the
  // motion reveal is asked for (which needs the stabilisation too).
  void Run(const HostFrame& frame, PublishedTextures& published) override;
  // Frees programs and pairs; clears the active flags. Warm-up counters and
  // ping-pong indices stay: re-made pairs reset them.
  void Release() override;
  void CountMemory(TargetMemory& memory) const override {
    memory.Add(stabInput_);
    memory.Add(reveal_);
  }

 private:
  // The group's passes; returns the input the later passes read.
  GLuint RunPasses(const HostFrame& frame, bool person, bool reveal);
  bool EnsurePair(const HostFrame& frame);
  bool EnsureReveal(const HostFrame& frame);
  void RunInputStabilisation(const HostFrame& frame);
  void RunMotionReveal(const HostFrame& frame, const MotionRevealProgram& pass);

  InputStabilisationProgram inputStabProgram_, inputStabScaledProgram_;
  LazyProgram<MotionRevealProgram> revealProgram_;
  TargetPair stabInput_;
  TargetPair reveal_;
  bool stabilisationActive_ = false;
  bool revealActive_ = false;
  struct WarmUp {
    int inputStab = 2, reveal = 2;
  } warm_;
};

}  // namespace qor::framework
