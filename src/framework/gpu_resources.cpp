// GL set-up and release of the framework: the main program's framework
// uniforms and each component's programs, built in one fixed order; the
// release frees every component's GL objects.
#include "framework/fx_base.h"
#include "framework/pass_common.h"

FXBase::MainExtras FXBase::LookUpMainExtras(GLuint program) {
  qor::framework::AssignEffectSamplerUnits(program);
  MainExtras at;
  at.maxUV = glGetUniformLocation(program, "maxUV");
  at.fieldTexel = glGetUniformLocation(program, "fieldTexel");
  at.beatClock = glGetUniformLocation(program, "beatClock");
  at.resolution = glGetUniformLocation(program, "resolution");
  at.fxInertiaPre = glGetUniformLocation(program, "fxInertiaPre");
  at.preTexel = glGetUniformLocation(program, "preTexel");
  at.stateTexel = glGetUniformLocation(program, "stateTexel");
  at.stateDt = glGetUniformLocation(program, "stateDt");
  at.echoAge = glGetUniformLocation(program, "echoAge");
  at.echoCount = glGetUniformLocation(program, "echoCount");
  return at;
}

bool FXBase::Init() {
  mainExtras_ = LookUpMainExtras(mainShader_.GetGLID());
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
  // Last, the lean main program; without it every frame runs the full one.
  if (!leanText_.empty() && leanShader_.Compile(GetVertexShader(), BuildFragmentSource(leanText_))) {
    ResolveStandardLocations(leanShader_.GetGLID(), leanLocations_);
    leanExtras_ = LookUpMainExtras(leanShader_.GetGLID());
  }
  return true;
}

// Chosen before the frame so that the kit makes the program current and
// sends its standard uniforms to it; the frame's main pass draws with it.
const FXBase::StandardLocations& FXBase::FrameMainProgram() {
  frameUsesLean_ = leanMainAllowed_ && leanShader_.IsReady() && ReadParam(slots_.volume3D, 1.0f) <= 0.001f;
  return frameUsesLean_ ? leanLocations_ : MainLocations();
}

void FXBase::Clean() {
  mainExtras_ = MainExtras();
  leanShader_.FreeGLResources();
  leanLocations_ = StandardLocations();
  leanExtras_ = MainExtras();
  frameUsesLean_ = false;
  for (const ComponentEntry& entry : components_) entry.component->Release();
  perfMonitor_.ReleaseGL();
}

double FXBase::RenderTargetBytes() const {
  qor::framework::TargetMemory memory;
  for (const ComponentEntry& entry : components_) entry.component->CountMemory(memory);
  return memory.Bytes();
}

GLuint FXBase::CurrentMaskFieldTexture() const { return fields_.MaskFieldTexture(); }
