// The main pass: the frame's main program drawn with every analysis texture
// and effect memory on its unit, and the list of what it binds, which the
// warm-up binds too.
#pragma once

#include "assembly/program_variants.h"
#include "framework/frame_record.h"
#include "framework/main/main_variants.h"
#include "framework/main/main_warm_up.h"
#include "kit/ffgl_abi.h"

namespace qor::framework {

// The effect's own calls around the main draw (FXBase's hooks); the brand
// pair only when the brand switch is on.
class MainDrawHooks {
 public:
  virtual ~MainDrawHooks() = default;
  virtual void BrandUniforms(GLuint mainProgram) = 0;
  virtual void BeforeMain() = 0;
  virtual void AfterMain() = 0;
  virtual void AfterBrand() = 0;
};

// What one main pass draws with: the chosen program, its framework
// uniforms, the effect's switches, the bars elapsed and the effect's hooks.
struct MainDraw {
  GLuint program = 0;
  const MainExtras& at;
  const qor::assembly::Switches& switches;
  float beatClock = 0.0f;
  MainDrawHooks& hooks;
};

// Draws into the published target (cleared first) or over the host's
// framebuffer at its viewport; every binding is put back.
void DrawMainPass(const HostFrame& frame, const PublishedTextures& published, const MainDraw& draw);

// What DrawMainPass binds on a frame at this declared viewport and render
// scale option: unit and format. Keep the two in step.
WarmUpTextures MainPassTextures(const qor::assembly::Switches& switches, const ffgl::Viewport& declared,
                                int renderScaleOption);

}  // namespace qor::framework
