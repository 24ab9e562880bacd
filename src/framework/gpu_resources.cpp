// GL set-up and release of the framework: pass programs, field targets, the
// stabilised-input pair and the lazily built programs.
#include <algorithm>

#include "framework/fx_base.h"
#include "framework/pass_uniforms.h"
#include "kit/gl_scopes.h"
#include "shader_sources.h"

using namespace qor::slots;
namespace shaders = qor::shaders;

namespace {

// Every pass except pre and state uses the pass vertex stage.
bool BuildPass(qor::PassProgram& program, const std::string& fragment,
               std::initializer_list<const char*> uniforms) {
  return program.Build(shaders::kPassVertex, fragment, uniforms);
}

// A pass text with one switch defined right after its #version line.
std::string WithDefine(const char* text, const char* name) {
  std::string out = text;
  const size_t lineEnd = out.find('\n');
  out.insert(lineEnd == std::string::npos ? out.size() : lineEnd + 1, std::string("#define ") + name + "\n");
  return out;
}

void SetSamplerUnit(GLuint program, const char* name, GLint unit) {
  const GLint location = glGetUniformLocation(program, name);
  if (location >= 0) glUniform1i(location, unit);
}

// Sampler units never change, so they are set once per build.
void AssignEffectSamplerUnits(GLuint program) {
  ffglex::ScopedShaderBinding binding(program);
  SetSamplerUnit(program, "inputTexture", kUnitInput);
  SetSamplerUnit(program, "maskField", kUnitMaskField);
  SetSamplerUnit(program, "motionField", kUnitMotionField);
  SetSamplerUnit(program, "preTex", kUnitPre);
  SetSamplerUnit(program, "physField", kUnitPhysField);
  SetSamplerUnit(program, "revealField", kUnitReveal);
  SetSamplerUnit(program, "stateTex", kUnitState);
  SetSamplerUnit(program, "echoTex0", kUnitEcho0 + 0);
  SetSamplerUnit(program, "echoTex1", kUnitEcho0 + 1);
  SetSamplerUnit(program, "echoTex2", kUnitEcho0 + 2);
  SetSamplerUnit(program, "echoTex3", kUnitEcho0 + 3);
  SetSamplerUnit(program, "inertiaField", kUnitInertia);
}

bool ClearTarget(const ffglex::RenderTarget& target) {
  if (!target.HasFramebuffer()) return false;
  ffglex::ScopedFBOBinding binding(target.GetFBOHandle());
  ffglex::ClearRenderTarget(target);
  return true;
}

}  // namespace

bool FXBase::Init() {
  GLuint mainProgram = mainShader_.GetGLID();
  AssignEffectSamplerUnits(mainProgram);
  mainExtras_.maxUV = glGetUniformLocation(mainProgram, "maxUV");
  mainExtras_.fieldTexel = glGetUniformLocation(mainProgram, "fieldTexel");
  mainExtras_.beatClock = glGetUniformLocation(mainProgram, "beatClock");
  mainExtras_.resolution = glGetUniformLocation(mainProgram, "resolution");
  mainExtras_.fxInertiaPre = glGetUniformLocation(mainProgram, "fxInertiaPre");
  mainExtras_.preTexel = glGetUniformLocation(mainProgram, "preTexel");
  mainExtras_.stateTexel = glGetUniformLocation(mainProgram, "stateTexel");
  mainExtras_.stateDt = glGetUniformLocation(mainProgram, "stateDt");
  mainExtras_.echoAge = glGetUniformLocation(mainProgram, "echoAge");
  mainExtras_.echoCount = glGetUniformLocation(mainProgram, "echoCount");
  return BuildPassPrograms();
}

bool FXBase::BuildPassPrograms() {
  if (!BuildPass(maskProgram_, shaders::kMaskField, {"inputTexture", "maxUV", "fieldTexel", "maskMode", "lumaKey"}))
    return false;
  if (!BuildPass(blurProgram_, shaders::kFieldBlur, {"src", "dir", "passIndex"})) return false;
  if (motionOwned_ && !BuildPass(motionProgram_, shaders::kMotionField,
                                 {"inputTexture", "prevTex", "maxUV", "fieldTexel", "sens", "decay", "warm"}))
    return false;
  const std::initializer_list<const char*> sideUniforms = {
      "maxUV",       "fieldTexel", "beatClock",   "preTexel",  "stateTexel", "stateDt",  "stateIter",
      "inputTexture", "maskField", "motionField", "preTex",    "physField",  "stateTex"};
  if (stateEnabled_) {
    if (!stateProgram_.Build(GetVertexShader(), BuildFragmentSource(stateText_), sideUniforms)) return false;
    ResolveStandardLocations(stateProgram_.Id(), stateLocations_);
    AssignEffectSamplerUnits(stateProgram_.Id());
  }
  if (preEnabled_) {
    if (!preProgram_.Build(GetVertexShader(), BuildFragmentSource(preText_), sideUniforms)) return false;
    ResolveStandardLocations(preProgram_.Id(), preLocations_);
    AssignEffectSamplerUnits(preProgram_.Id());
  }
  if (historyFrames_ > 0 && !BuildPass(echoProgram_, shaders::kEchoCopy, {"inputTexture", "maxUV"})) return false;
  if (!BuildPass(physicsProgram_, shaders::kBodyPhysics,
                 {"fieldTex", "physTex", "physVTex", "flowTerms", "fieldTexel", "flowScale", "flowMargin", "dt", "warm",
                  "inertia"}) ||
      !BuildPass(flowTermsProgram_, shaders::kFlowTerms, {"fieldTex", "physVTex", "fieldTexel", "dt", "margin"}))
    return false;
  // Two builds of the input stabilisation: the input at the pair's size
  // (the usual case) is fetched texel by texel, a larger one is filtered.
  if (!BuildPass(inputStabProgram_, WithDefine(shaders::kInputStabilise, "INPUT_AT_PAIR_SIZE"),
                 {"inputTexture", "prevTex", "amin", "warm"}) ||
      !BuildPass(inputStabScaledProgram_, shaders::kInputStabilise, {"inputTexture", "prevTex", "amin", "warm"}))
    return false;
  if (!BuildPass(fieldStabProgram_, shaders::kFieldStabilise, {"curTex", "prevTex", "amin", "warm"})) return false;
  if (switches_.genericInertia && !BuildPass(inertiaProgram_, shaders::kInertiaFS, {"physTex", "aspYX"}))
    return false;
  return true;
}

bool FXBase::EnsureRevealProgram() {
  if (revealProgram_.IsReady()) return true;
  if (revealProgramFailed_) return false;
  if (!BuildPass(revealProgram_, shaders::kMotionReveal,
                 {"curTex", "prevTex", "histTex", "texel", "thr", "decay", "warm"})) {
    revealProgramFailed_ = true;
    return false;
  }
  return true;
}

bool FXBase::EnsureRevealPair() {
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

bool FXBase::EnsureBlitProgram() {
  if (blitProgram_.IsReady()) return true;
  if (blitProgramFailed_) return false;
  if (!BuildPass(blitProgram_, shaders::kBlit, {"src"})) {
    blitProgramFailed_ = true;
    return false;
  }
  return true;
}

bool FXBase::EnsureFieldTargets(int fieldHeight) {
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
  if (motionOwned_) {
    for (int i = 0; i < 2; ++i) {
      if (!motion_.target[i].Recreate(w, h, GL_RGBA16F) || !ClearTarget(motion_.target[i])) return false;
    }
    warm_.motion = 2;
  }
  if (!body_.target[0].Recreate(w, h, GL_RGBA16F) || !spring_.target[0].Recreate(w, h, GL_RGBA16F)) return false;
  if (switches_.genericInertia && !inertiaTarget_.Recreate(w, h, GL_RGBA16F)) return false;
  if (!ClearTarget(body_.target[0]) || !ClearTarget(spring_.target[0])) return false;
  if (!body_.target[1].Recreate(w, h, GL_RGBA16F) || !spring_.target[1].Recreate(w, h, GL_RGBA16F)) return false;
  if (!ClearTarget(body_.target[1]) || !ClearTarget(spring_.target[1])) return false;
  if (!flowTerms_.Recreate(w + 2 * qor::frame::kFlowMargin, h + 2 * qor::frame::kFlowMargin, GL_RGBA32F) || !MakePhysicsFramebuffers())
    return false;
  warm_.physics = 2;
  lastHostTime_ = -1.0;
  return true;
}

bool FXBase::MakePhysicsFramebuffers() {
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

void FXBase::ReleasePhysicsFramebuffers() {
  for (GLuint& fbo : physicsFbo_) {
    if (fbo != 0) glDeleteFramebuffers(1, &fbo);
    fbo = 0;
  }
}

bool FXBase::EnsureStabilisedInput(FrameInputs& in) {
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

void FXBase::Clean() { ReleaseGLResources(); }

void FXBase::ReleaseGLResources() {
  for (qor::PassProgram* program : {&maskProgram_, &blurProgram_, &motionProgram_, &echoProgram_, &physicsProgram_,
                                    &inputStabProgram_, &inputStabScaledProgram_, &fieldStabProgram_, &inertiaProgram_, &flowTermsProgram_, &revealProgram_,
                                    &blitProgram_, &preProgram_, &stateProgram_}) {
    program->Release();
  }
  preLocations_ = StandardLocations();
  stateLocations_ = StandardLocations();
  mainExtras_ = MainExtras();
  for (TargetPair* pair : {&fieldWork_, &stabField_, &motion_, &body_, &spring_, &stabInput_, &reveal_, &state_}) {
    pair->Release();
  }
  inertiaTarget_.Release();
  flowTerms_.Release();
  ReleasePhysicsFramebuffers();
  for (auto& slot : echo_) slot.Release();
  preTarget_.Release();
  qor::PoolRelease(scaleHolder_);
  debris_.Release();
  perfMonitor_.ReleaseGL();

  fieldSize_ = qor::frame::Size{};
  stabInputSize_ = qor::frame::Size{};
  scaleTargetSize_ = qor::frame::Size{};
  echoSize_ = qor::frame::Size{};
  echoWriteIndex_ = 0;
  stateSize_ = qor::frame::Size{};
  preSize_ = qor::frame::Size{};
  lastCaptureTime_ = -1.0;
  lastStateTime_ = -1.0;
  stabilisationActive_ = false;
  revealActive_ = false;
  revealProgramFailed_ = false;
  blitProgramFailed_ = false;
}

double FXBase::RenderTargetBytes() const {
  double bytes = 0.0;
  for (const TargetPair* pair : {&fieldWork_, &stabField_, &motion_, &body_, &spring_, &stabInput_, &reveal_, &state_}) {
    bytes += pair->target[0].MemoryBytes() + pair->target[1].MemoryBytes();
  }
  bytes += inertiaTarget_.MemoryBytes() + flowTerms_.MemoryBytes() + preTarget_.MemoryBytes();
  for (const auto& slot : echo_) bytes += slot.MemoryBytes();
  if (const ffglex::RenderTarget* t = scaleHolder_.Target()) bytes += t->MemoryBytes();
  bytes += debris_.MemoryBytes(scaleHolder_.Target());
  return bytes;
}

GLuint FXBase::CurrentMaskFieldTexture() const { return stabField_.Current().GetTextureHandle(); }
