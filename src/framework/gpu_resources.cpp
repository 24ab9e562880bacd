// GL set-up and release of the framework: the main program's framework
// uniforms and each component's programs, built in a fixed order; the
// release frees every component's GL objects.
#include "framework/fx_base.h"
#include "framework/pass_common.h"

bool FXBase::Init() {
  GLuint mainProgram = mainShader_.GetGLID();
  qor::framework::AssignEffectSamplerUnits(mainProgram);
  mainExtras_.maxUV = glGetUniformLocation(mainProgram, "maxUV");
  mainExtras_.fieldTexel = glGetUniformLocation(mainProgram, "fieldTexel");
  mainExtras_.beatClock = glGetUniformLocation(mainProgram, "beatClock");
  mainExtras_.resolution = glGetUniformLocation(mainProgram, "resolution");
  mainExtras_.fxInertiaPre = glGetUniformLocation(mainProgram, "fxInertiaPre");
  mainExtras_.memories.preTexel = glGetUniformLocation(mainProgram, "preTexel");
  mainExtras_.memories.stateTexel = glGetUniformLocation(mainProgram, "stateTexel");
  mainExtras_.memories.stateDt = glGetUniformLocation(mainProgram, "stateDt");
  mainExtras_.memories.echoAge = glGetUniformLocation(mainProgram, "echoAge");
  mainExtras_.memories.echoCount = glGetUniformLocation(mainProgram, "echoCount");
  // Program order: mask, blur, motion; state, pre, echo; physics; input
  // stabilisation; field stabilisation, inertia. The first failure stops
  // the set-up. Targets are made by the frames; the reveal and blit
  // programs and the debris programs on first need.
  return fields_.BuildFieldPrograms() && memories_.BuildPrograms(*this, preText_, stateText_) &&
         fields_.BuildPhysicsPrograms() && input_.BuildPrograms() && fields_.BuildStabilisationPrograms();
}

void FXBase::Clean() {
  mainExtras_ = MainExtras();
  input_.Release();
  fields_.Release();
  memories_.Release();
  output_.Release();
  debris_.Release();
  perfMonitor_.ReleaseGL();
}

double FXBase::RenderTargetBytes() const {
  double bytes = fields_.MemoryBytes() + input_.MemoryBytes() + memories_.MemoryBytes() + output_.MemoryBytes();
  bytes += debris_.MemoryBytes(output_.ScaleTarget());
  return bytes;
}

GLuint FXBase::CurrentMaskFieldTexture() const { return fields_.MaskFieldTexture(); }
