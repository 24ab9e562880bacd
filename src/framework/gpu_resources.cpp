// GL set-up and release of the framework: each component's programs, built
// in one fixed order, then the main program's variants and warm-up; the
// release frees every component's GL objects.
#include "framework/fx_base.h"

bool FXBase::Init() {
  main_.AdoptFullProgram(MainLocations());
  // The tallest field this context can make, asked once rather than per frame.
  GLint maxTextureSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
  fieldHeightLimit_ = qor::frame::FieldHeightLimit(maxTextureSize);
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
  // Last, the main program's variants; without them every frame runs the
  // full one. Then each main program's first draw, here rather than in a frame.
  main_.Build(effectLink_);
  main_.WarmUp(quad_, viewport_, ReadOption(slots_.renderScale, 0), effectLink_);
  return true;
}

void FXBase::Clean() {
  main_.Release();
  for (const ComponentEntry& entry : components_) entry.component->Release();
  perfMonitor_.ReleaseGL();
}

double FXBase::RenderTargetBytes() const {
  qor::framework::TargetMemory memory;
  for (const ComponentEntry& entry : components_) entry.component->CountMemory(memory);
  return memory.Bytes();
}

GLuint FXBase::CurrentMaskFieldTexture() const { return fields_.MaskFieldTexture(); }
