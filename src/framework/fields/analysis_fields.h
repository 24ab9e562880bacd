// The analysis fields (group "fields"), all at field size: the mask field
// and its blurs, field stabilisation, the motion field, body physics and the
// inertia low-pass. Owns their programs, the field-size targets, the physics
// framebuffers, their warm-up counters, the field size and the frame step,
// which the group advances just before physics. Publishes `maskField`,
// `motionField`, `physField` and `inertiaField` into the frame's record.
#pragma once

#include "framework/frame_inputs.h"
#include "framework/pass_common.h"
#include "framework/pass_program.h"
#include "kit/render_target.h"

namespace qor::framework {

class AnalysisFields {
 public:
  AnalysisFields() = default;
  AnalysisFields(const AnalysisFields&) = delete;
  AnalysisFields& operator=(const AnalysisFields&) = delete;

  // Fixed at set-up: motion analysis runs when the framework owns the
  // motion parameters; the inertia low-pass exists with generic inertia.
  void Configure(bool motionAnalysis, bool genericInertia);

  // GL set-up builds these in three steps because the framework's program
  // order interleaves them with other components' programs: mask, blur and
  // motion; physics and flow terms; field stabilisation and inertia.
  bool BuildFieldPrograms();
  bool BuildPhysicsPrograms();
  bool BuildStabilisationPrograms();

  // Every field-size target at 480 x `fieldHeight`; re-made only when the
  // height changes or a field work target is missing.
  bool EnsureTargets(int fieldHeight);
  // The group, in order: mask field and blurs, field stabilisation, motion
  // field, frame-step update, body physics, inertia low-pass. Sets the
  // frame's step and its analysis textures.
  void Run(FrameInputs& in);
  // Frees programs, targets and physics framebuffers; the field size goes
  // back to 0. Warm-up counters, indices and the frame clock stay.
  void Release();

  qor::frame::Size FieldSize() const { return fieldSize_; }
  float FrameStep() const { return frameStep_; }
  GLuint MaskFieldTexture() const { return stabField_.Current().GetTextureHandle(); }
  double MemoryBytes() const;

 private:
  bool MakePhysicsFramebuffers();
  void ReleasePhysicsFramebuffers();
  void Publish(FrameInputs& in) const {
    AnalysisTextures& out = in.fields;
    out.maskField = stabField_.Current().GetTextureHandle();
    out.motionAnalysis = motionAnalysis_;
    out.motionField = motion_.Current().GetTextureHandle();
    out.motionReady = motionAnalysis_ && motion_.Exists();
    out.physField = body_.Current().GetTextureHandle();
    out.inertiaField = inertiaTarget_.HasFramebuffer() ? inertiaTarget_.GetTextureHandle() : 0;
  }

  void RunMaskFieldPasses(const FrameInputs& in);
  void RunFieldStabilisation(const FrameInputs& in);
  void RunMotionFieldPass(const FrameInputs& in);
  void RunBodyPhysicsPasses(const FrameInputs& in);
  void RunInertiaLowPass(const FrameInputs& in);

  bool motionAnalysis_ = false;
  bool genericInertia_ = false;

  qor::PassProgram maskProgram_, blurProgram_, motionProgram_, physicsProgram_, flowTermsProgram_,
      fieldStabProgram_, inertiaProgram_;

  TargetPair fieldWork_;  // [0] = A, [1] = B; not ping-ponged
  TargetPair stabField_;
  TargetPair motion_;
  TargetPair body_;
  TargetPair spring_;  // shares body_'s index
  ffglex::RenderTarget inertiaTarget_;
  // The physics draw writes the spring and the body pair at once: one
  // framebuffer per ping-pong index, with the other spring texture on
  // attachment 0 and the other body texture on attachment 1.
  GLuint physicsFbo_[2] = {0, 0};
  ffglex::RenderTarget flowTerms_;  // field size plus a margin, RGBA32F

  qor::frame::Size fieldSize_;
  float frameStep_ = 1.0f / 60.0f;
  double lastHostTime_ = -1.0;  // also -1 whenever the physics targets are made
  struct WarmUp {
    int fieldStab = 2, motion = 0, physics = 0;
  } warm_;
};

}  // namespace qor::framework
