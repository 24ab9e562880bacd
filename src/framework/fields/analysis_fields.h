// The analysis fields (group "fields"), all at field size: the mask field
// and its blurs, field stabilisation, the motion field, body physics and the
// inertia low-pass. Owns their programs, the field-size targets, the physics
// framebuffers and their warm-up counters. Publishes `maskField`,
// `motionField`, `physField` and `inertiaField`.
#pragma once

#include "framework/frame_component.h"
#include "framework/pass_common.h"
#include "framework/pass_program.h"
#include "kit/render_target.h"

namespace qor::framework {

// The mask field and its blurs (mask_field_passes.cpp).
struct MaskFieldProgram : qor::PassProgram {
  qor::PassUniform maxUV{*this, "maxUV"}, fieldTexel{*this, "fieldTexel"}, maskMode{*this, "maskMode"},
      lumaKey{*this, "lumaKey"};
  qor::PassTexture inputTexture{*this, "inputTexture"};
};
struct FieldBlurProgram : qor::PassProgram {
  qor::PassUniform dir{*this, "dir"}, passIndex{*this, "passIndex"};
  qor::PassTexture src{*this, "src"};
};

// Field stabilisation (field_stabilisation_pass.cpp).
struct FieldStabilisationProgram : qor::PassProgram {
  qor::PassUniform amin{*this, "amin"}, warm{*this, "warm"};
  qor::PassTexture curTex{*this, "curTex"}, prevTex{*this, "prevTex"};
};

// The motion field (motion_field_pass.cpp).
struct MotionFieldProgram : qor::PassProgram {
  qor::PassUniform maxUV{*this, "maxUV"}, fieldTexel{*this, "fieldTexel"}, sens{*this, "sens"},
      decay{*this, "decay"}, warm{*this, "warm"};
  qor::PassTexture inputTexture{*this, "inputTexture"}, prevTex{*this, "prevTex"};
};

// Body physics, its flow terms and the inertia low-pass
// (body_physics_passes.cpp).
struct FlowTermsProgram : qor::PassProgram {
  qor::PassUniform fieldTexel{*this, "fieldTexel"}, dt{*this, "dt"}, margin{*this, "margin"};
  qor::PassTexture fieldTex{*this, "fieldTex"}, physVTex{*this, "physVTex"};
};
struct BodyPhysicsProgram : qor::PassProgram {
  qor::PassUniform fieldTexel{*this, "fieldTexel"}, flowScale{*this, "flowScale"}, flowMargin{*this, "flowMargin"},
      dt{*this, "dt"}, warm{*this, "warm"}, inertia{*this, "inertia"};
  qor::PassTexture fieldTex{*this, "fieldTex"}, physTex{*this, "physTex"}, physVTex{*this, "physVTex"},
      flowTerms{*this, "flowTerms"};
};
struct InertiaLowPassProgram : qor::PassProgram {
  qor::PassUniform aspYX{*this, "aspYX"};
  qor::PassTexture physTex{*this, "physTex"};
};

class AnalysisFields : public FrameComponent {
 public:
  AnalysisFields() = default;
  AnalysisFields(const AnalysisFields&) = delete;
  AnalysisFields& operator=(const AnalysisFields&) = delete;

  // Three steps of the build order are this component's: mask, blur and
  // motion; physics and flow terms; field stabilisation and inertia. The
  // switches say whether motion analysis and the inertia low-pass exist.
  bool Build(BuildStep step, const BuildContext& context) override;

  // Every field-size target at 480 x `fieldHeight`; re-made only when the
  // height changes or a field work target is missing. kMade means the
  // physics history is gone, so the frame clock starts again.
  TargetStatus EnsureTargets(int fieldHeight);
  // The group, in order: mask field and blurs, field stabilisation, motion
  // field, body physics, inertia low-pass.
  void Run(const HostFrame& frame, PublishedTextures& published) override;
  // Frees programs, targets and physics framebuffers; the field size goes
  // back to 0. Warm-up counters and indices stay.
  void Release() override;
  void CountMemory(TargetMemory& memory) const override;

  qor::frame::Size FieldSize() const { return fieldSize_; }
  GLuint MaskFieldTexture() const { return stabField_.Current().GetTextureHandle(); }

 private:
  bool MakePhysicsFramebuffers();
  void ReleasePhysicsFramebuffers();

  void RunMaskFieldPasses(const HostFrame& frame, GLuint input);
  void RunFieldStabilisation(const HostFrame& frame);
  void RunMotionFieldPass(const HostFrame& frame, GLuint input);
  void RunBodyPhysicsPasses(const HostFrame& frame);
  void RunInertiaLowPass(const HostFrame& frame);

  bool motionAnalysis_ = false;
  bool genericInertia_ = false;

  MaskFieldProgram maskProgram_;
  FieldBlurProgram blurProgram_;
  MotionFieldProgram motionProgram_;
  BodyPhysicsProgram physicsProgram_;
  FlowTermsProgram flowTermsProgram_;
  FieldStabilisationProgram fieldStabProgram_;
  InertiaLowPassProgram inertiaProgram_;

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
  struct WarmUp {
    int fieldStab = 2, motion = 0, physics = 0;
  } warm_;
};

}  // namespace qor::framework
