// GL set-up and release of the framework: the main program's framework
// uniforms and each component's programs, built in one fixed order; the
// release frees every component's GL objects.
#include "framework/fx_base.h"

bool FXBase::Init() {
  mainVariants_.AdoptFullProgram(mainShader_.GetGLID());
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
  mainVariants_.Build(effectLink_);
  mainVariants_.WarmUp(quad_, MainPassTextures(), effectLink_, MainLocations());
  return true;
}

// Chosen before the frame so that the kit makes the program current and
// sends its standard uniforms to it; the frame's main pass draws with it.
const FXBase::StandardLocations& FXBase::FrameMainProgram() {
  const StandardLocations* variant =
      mainVariants_.Choose({ReadParam(slots_.volume3D, 1.0f), ReadParam(slots_.inertia, 1.0f)});
  return variant != nullptr ? *variant : MainLocations();
}

void FXBase::Clean() {
  mainVariants_.Release();
  for (const ComponentEntry& entry : components_) entry.component->Release();
  perfMonitor_.ReleaseGL();
}

double FXBase::RenderTargetBytes() const {
  qor::framework::TargetMemory memory;
  for (const ComponentEntry& entry : components_) entry.component->CountMemory(memory);
  return memory.Bytes();
}

GLuint FXBase::CurrentMaskFieldTexture() const { return fields_.MaskFieldTexture(); }
