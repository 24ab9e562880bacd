// Analysis fields: the group's order, and the GL set-up and release of its
// programs and field-size targets.
#include "framework/fields/analysis_fields.h"

#include "diagnostics/pass_timer.h"
#include "shader_sources.h"

namespace qor::framework {

namespace shaders = qor::shaders;

bool AnalysisFields::Build(BuildStep step, const BuildContext& context) {
  motionAnalysis_ = context.motionAnalysis;
  genericInertia_ = context.switches.genericInertia;
  switch (step) {
    case BuildStep::kFieldPasses:
      return BuildPass(maskProgram_, "mask field", shaders::kMaskField) &&
             BuildPass(blurProgram_, "field blur", shaders::kFieldBlur) &&
             (!motionAnalysis_ || BuildPass(motionProgram_, "motion field", shaders::kMotionField));
    case BuildStep::kBodyPhysics:
      return BuildPass(physicsProgram_, "body physics", shaders::kBodyPhysics) &&
             BuildPass(flowTermsProgram_, "flow terms", shaders::kFlowTerms);
    case BuildStep::kFieldStabilisation:
      return BuildPass(fieldStabProgram_, "field stabilisation", shaders::kFieldStabilise) &&
             (!genericInertia_ || BuildPass(inertiaProgram_, "inertia low-pass", shaders::kInertiaFS));
    default:
      return true;
  }
}

void AnalysisFields::Run(const HostFrame& frame, PublishedTextures& published) {
  qor::diagnostics::PassTimerMarker(qor::diagnostics::kGroupFields);
  RunMaskFieldPasses(frame, published.input);
  RunFieldStabilisation(frame);
  if (motionAnalysis_) RunMotionFieldPass(frame, published.input);
  RunBodyPhysicsPasses(frame);
  if (frame.bigOutput && frame.params.inertia > 0.0f && inertiaTarget_.HasFramebuffer()) RunInertiaLowPass(frame);

  published.maskField = stabField_.Current().GetTextureHandle();
  published.motionField = motion_.Current().GetTextureHandle();
  published.motionReady = motionAnalysis_ && motion_.Exists();
  published.physField = body_.Current().GetTextureHandle();
  published.inertiaField = inertiaTarget_.HasFramebuffer() ? inertiaTarget_.GetTextureHandle() : 0;
}

TargetStatus AnalysisFields::EnsureTargets(int fieldHeight) {
  const qor::frame::Size wanted{qor::frame::kFieldWidth, fieldHeight};
  if (fieldSize_ == wanted && fieldWork_.Exists()) return TargetStatus::kKept;
  // Forget the old size and targets first: a re-creation that fails
  // half-way must not look complete to a later frame that asks for the old
  // size again, and every target is made afresh (the motion, body and
  // spring pairs cleared). The physics framebuffers name the body and
  // spring textures about to go.
  fieldSize_ = qor::frame::Size{};
  ReleasePhysicsFramebuffers();
  for (TargetPair* pair : {&fieldWork_, &stabField_, &motion_, &body_, &spring_}) pair->Release();
  inertiaTarget_.Release();
  flowTerms_.Release();

  const HostBindings restore = HostBindings::Current();
  const auto made = [](TargetStatus status) { return status != TargetStatus::kFailed; };
  if (!made(fieldWork_.Ensure(wanted, GL_RGBA16F, false, restore)) ||
      !made(stabField_.Ensure(wanted, GL_RGBA16F, false, restore)))
    return TargetStatus::kFailed;
  fieldSize_ = wanted;
  warm_.fieldStab = 2;

  if (motionAnalysis_) {
    if (!made(motion_.Ensure(wanted, GL_RGBA16F, true, restore))) return TargetStatus::kFailed;
    warm_.motion = 2;
  }
  if (!made(body_.Ensure(wanted, GL_RGBA16F, true, restore)) ||
      !made(spring_.Ensure(wanted, GL_RGBA16F, true, restore)))
    return TargetStatus::kFailed;
  if (genericInertia_ && !made(EnsureTarget(inertiaTarget_, wanted, GL_RGBA16F, false, restore)))
    return TargetStatus::kFailed;
  const qor::frame::Size flowSize{wanted.width + 2 * qor::frame::kFlowMargin,
                                  wanted.height + 2 * qor::frame::kFlowMargin};
  if (!made(EnsureTarget(flowTerms_, flowSize, GL_RGBA32F, false, restore)) || !MakePhysicsFramebuffers())
    return TargetStatus::kFailed;
  warm_.physics = 2;
  return TargetStatus::kMade;
}

bool AnalysisFields::MakePhysicsFramebuffers() {
  ReleasePhysicsFramebuffers();
  for (int i = 0; i < 2; ++i) {
    // Index i reads pair texture i and writes the other one.
    const GLuint textures[2] = {spring_.target[1 - i].GetTextureHandle(), body_.target[1 - i].GetTextureHandle()};
    physicsFbo_[i] = ffglex::CreateMultiTextureFramebuffer(textures, 2);
    if (physicsFbo_[i] == 0) {
      // Without both the physics pass is skipped until the targets are made again.
      ReleasePhysicsFramebuffers();
      return false;
    }
  }
  return true;
}

void AnalysisFields::ReleasePhysicsFramebuffers() {
  for (GLuint& fbo : physicsFbo_) {
    if (fbo != 0) glDeleteFramebuffers(1, &fbo);
    fbo = 0;
  }
}

void AnalysisFields::Release() {
  maskProgram_.Release();
  blurProgram_.Release();
  motionProgram_.Release();
  physicsProgram_.Release();
  flowTermsProgram_.Release();
  fieldStabProgram_.Release();
  inertiaProgram_.Release();
  for (TargetPair* pair : {&fieldWork_, &stabField_, &motion_, &body_, &spring_}) pair->Release();
  inertiaTarget_.Release();
  flowTerms_.Release();
  ReleasePhysicsFramebuffers();
  fieldSize_ = qor::frame::Size{};
}

void AnalysisFields::CountMemory(TargetMemory& memory) const {
  for (const TargetPair* pair : {&fieldWork_, &stabField_, &motion_, &body_, &spring_}) memory.Add(*pair);
  memory.Add(inertiaTarget_);
  memory.Add(flowTerms_);
}

}  // namespace qor::framework
