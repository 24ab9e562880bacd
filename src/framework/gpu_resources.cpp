// GL set-up and release of the framework: the main program's framework
// uniforms and each component's programs, built in one fixed order; the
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
  mainExtras_.preTexel = glGetUniformLocation(mainProgram, "preTexel");
  mainExtras_.stateTexel = glGetUniformLocation(mainProgram, "stateTexel");
  mainExtras_.stateDt = glGetUniformLocation(mainProgram, "stateDt");
  mainExtras_.echoAge = glGetUniformLocation(mainProgram, "echoAge");
  mainExtras_.echoCount = glGetUniformLocation(mainProgram, "echoCount");
  // Programs in the fixed build order, step by step, each step's programs
  // by their component; the first failure stops the set-up. Targets are
  // made by the frames; the reveal and blit programs and the debris
  // programs on first need.
  const qor::framework::BuildContext context{effectLink_, switches_, motionOwned_, preText_, stateText_};
  for (const qor::framework::BuildStep step : qor::framework::kBuildOrder) {
    for (const ComponentEntry& entry : components_) {
      if (!entry.component->Build(step, context)) return false;
    }
  }
  return true;
}

void FXBase::Clean() {
  mainExtras_ = MainExtras();
  for (const ComponentEntry& entry : components_) entry.component->Release();
  perfMonitor_.ReleaseGL();
}

double FXBase::RenderTargetBytes() const {
  qor::framework::TargetMemory memory;
  for (const ComponentEntry& entry : components_) entry.component->CountMemory(memory);
  return memory.Bytes();
}

GLuint FXBase::CurrentMaskFieldTexture() const { return fields_.MaskFieldTexture(); }
