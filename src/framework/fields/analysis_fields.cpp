// Analysis fields: the group's order, and the GL set-up and release of its
// programs and field-size targets.
#include "framework/fields/analysis_fields.h"

#include "kit/gl_scopes.h"
#include "shader_sources.h"

namespace qor::framework {

namespace shaders = qor::shaders;

void AnalysisFields::Configure(bool motionAnalysis, bool genericInertia) {
  motionAnalysis_ = motionAnalysis;
  genericInertia_ = genericInertia;
}

bool AnalysisFields::BuildFieldPrograms() {
  if (!BuildPass(maskProgram_, shaders::kMaskField, {"inputTexture", "maxUV", "fieldTexel", "maskMode", "lumaKey"}))
    return false;
  if (!BuildPass(blurProgram_, shaders::kFieldBlur, {"src", "dir", "passIndex"})) return false;
  if (motionAnalysis_ && !BuildPass(motionProgram_, shaders::kMotionField,
                                    {"inputTexture", "prevTex", "maxUV", "fieldTexel", "sens", "decay", "warm"}))
    return false;
  return true;
}

bool AnalysisFields::BuildPhysicsPrograms() {
  return BuildPass(physicsProgram_, shaders::kBodyPhysics,
                   {"fieldTex", "physTex", "physVTex", "flowTerms", "fieldTexel", "flowScale", "flowMargin", "dt",
                    "warm", "inertia"}) &&
         BuildPass(flowTermsProgram_, shaders::kFlowTerms, {"fieldTex", "physVTex", "fieldTexel", "dt", "margin"});
}

bool AnalysisFields::BuildStabilisationPrograms() {
  if (!BuildPass(fieldStabProgram_, shaders::kFieldStabilise, {"curTex", "prevTex", "amin", "warm"})) return false;
  if (genericInertia_ && !BuildPass(inertiaProgram_, shaders::kInertiaFS, {"physTex", "aspYX"})) return false;
  return true;
}

void AnalysisFields::Run(FrameInputs& in) {
  RunMaskFieldPasses(in);
  RunFieldStabilisation(in);
  if (motionAnalysis_) RunMotionFieldPass(in);
  // Everything before this point used the previous frame's step.
  frameStep_ = qor::frame::AdvanceFrameStep(lastHostTime_, in.now);
  in.frameStep = frameStep_;
  RunBodyPhysicsPasses(in);
  if (in.bigOutput && in.inertia > 0.0f && inertiaTarget_.HasFramebuffer()) RunInertiaLowPass(in);
  Publish(in);
}

bool AnalysisFields::EnsureTargets(int fieldHeight) {
  const qor::frame::Size wanted{qor::frame::kFieldWidth, fieldHeight};
  if (fieldSize_ == wanted && fieldWork_.Exists()) return true;
  const int w = wanted.width;
  const int h = wanted.height;
  // Forget the old size first: a re-creation that fails half-way must not
  // look complete to a later frame that asks for the old size again. The
  // physics framebuffers name the body and spring textures about to go.
  fieldSize_ = qor::frame::Size{};
  ReleasePhysicsFramebuffers();
  for (int i = 0; i < 2; ++i) {
    if (!fieldWork_.target[i].Recreate(w, h, GL_RGBA16F)) return false;
  }
  for (int i = 0; i < 2; ++i) {
    if (!stabField_.target[i].Recreate(w, h, GL_RGBA16F)) return false;
  }
  fieldSize_ = wanted;
  warm_.fieldStab = 2;

  ffglex::ScopedViewport viewport;
  if (motionAnalysis_) {
    for (int i = 0; i < 2; ++i) {
      if (!motion_.target[i].Recreate(w, h, GL_RGBA16F) || !ClearTarget(motion_.target[i])) return false;
    }
    warm_.motion = 2;
  }
  if (!body_.target[0].Recreate(w, h, GL_RGBA16F) || !spring_.target[0].Recreate(w, h, GL_RGBA16F)) return false;
  if (genericInertia_ && !inertiaTarget_.Recreate(w, h, GL_RGBA16F)) return false;
  if (!ClearTarget(body_.target[0]) || !ClearTarget(spring_.target[0])) return false;
  if (!body_.target[1].Recreate(w, h, GL_RGBA16F) || !spring_.target[1].Recreate(w, h, GL_RGBA16F)) return false;
  if (!ClearTarget(body_.target[1]) || !ClearTarget(spring_.target[1])) return false;
  if (!flowTerms_.Recreate(w + 2 * qor::frame::kFlowMargin, h + 2 * qor::frame::kFlowMargin, GL_RGBA32F) ||
      !MakePhysicsFramebuffers())
    return false;
  warm_.physics = 2;
  lastHostTime_ = -1.0;
  return true;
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
  for (qor::PassProgram* program : {&maskProgram_, &blurProgram_, &motionProgram_, &physicsProgram_,
                                    &flowTermsProgram_, &fieldStabProgram_, &inertiaProgram_}) {
    program->Release();
  }
  for (TargetPair* pair : {&fieldWork_, &stabField_, &motion_, &body_, &spring_}) pair->Release();
  inertiaTarget_.Release();
  flowTerms_.Release();
  ReleasePhysicsFramebuffers();
  fieldSize_ = qor::frame::Size{};
}

double AnalysisFields::MemoryBytes() const {
  double bytes = 0.0;
  for (const TargetPair* pair : {&fieldWork_, &stabField_, &motion_, &body_, &spring_}) bytes += pair->MemoryBytes();
  return bytes + inertiaTarget_.MemoryBytes() + flowTerms_.MemoryBytes();
}

}  // namespace qor::framework
