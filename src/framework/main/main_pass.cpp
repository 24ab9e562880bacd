// Main pass: the effect's own program with every analysis texture and
// effect memory on its fixed unit, drawn where the frame chose.
#include "framework/main/main_pass.h"

#include "framework/effect_textures.h"
#include "framework/frame_math.h"
#include "framework/pass_common.h"
#include "kit/gl_scopes.h"

using namespace qor::effect_textures;

namespace qor::framework {

void DrawMainPass(const HostFrame& frame, const PublishedTextures& published, const MainDraw& draw) {
  const ffglex::RenderTarget* target = published.effectImage;
  // A target of our own is cleared first; the host's framebuffer is drawn
  // over at its viewport.
  ScopedPass pass(
      target != nullptr ? PassDescription::Into(*target, true) : PassDescription::IntoHost(frame.host), frame.host);
  const qor::assembly::Switches& switches = draw.switches;
  const MainExtras& at = draw.at;
  ffglex::ScopedShaderBinding program(draw.program);
  ffglex::ScopedTextureUnits units;
  BindAnalysisUnits(units, frame, published, true);
  if (switches.motionReveal && published.revealField != 0) units.Bind(kUnitReveal, published.revealField);

  glUniform2f(at.maxUV, frame.maxUV[0], frame.maxUV[1]);
  glUniform2f(at.fieldTexel, frame.fieldTexel[0], frame.fieldTexel[1]);
  glUniform1f(at.beatClock, draw.beatClock);
  if (target != nullptr) {
    glUniform2f(at.resolution, static_cast<float>(target->GetWidth()),
                static_cast<float>(target->GetHeight()));
  }
  if (switches.genericInertia) {
    const bool pre = frame.bigOutput && published.inertiaField != 0;
    if (pre) units.Bind(kUnitInertia, published.inertiaField);
    glUniform1f(at.fxInertiaPre, pre ? 1.0f : 0.0f);
  }
  const MemoryTextures& memories = published.memories;
  if (memories.pre != 0) glUniform2f(at.preTexel, memories.preTexel[0], memories.preTexel[1]);
  if (memories.state != 0) {
    glUniform2f(at.stateTexel, memories.stateTexel[0], memories.stateTexel[1]);
    glUniform1f(at.stateDt, memories.stateDt);
  }
  if (memories.echoCount > 0) {
    for (unsigned i = 0; i < 4; ++i) units.Bind(kUnitEcho0 + i, memories.echo[i]);
    glUniform4f(at.echoAge, memories.echoAge[0], memories.echoAge[1], memories.echoAge[2],
                memories.echoAge[3]);
    glUniform1i(at.echoCount, memories.echoCount);
  }

  if (switches.brand) draw.hooks.BrandUniforms(draw.program);
  draw.hooks.BeforeMain();
  frame.quad->Draw();
  draw.hooks.AfterMain();
  if (switches.brand) draw.hooks.AfterBrand();
}

// Keep in step with DrawMainPass and BindAnalysisUnits: a unit or format
// that differs from a frame's makes the warm-up draw useless. The input is
// the stabilised input (RGBA8) or the host's, RGBA8 in the usual case. Left
// out: the reveal (its first frame builds the reveal program anyway) and
// the effect memories, so an effect with them still pays each main
// program's first draw in a frame.
WarmUpTextures MainPassTextures(const qor::assembly::Switches& switches, const ffgl::Viewport& declared,
                                int renderScaleOption) {
  WarmUpTextures textures;
  textures.Add(kUnitInput, GL_RGBA8);
  textures.Add(kUnitMaskField, GL_RGBA16F);
  // Motion analysis comes with the motion reveal's switch.
  if (switches.motionReveal) textures.Add(kUnitMotionField, GL_RGBA16F);
  textures.Add(kUnitPhysField, GL_RGBA16F);
  const int width = static_cast<int>(declared.width), height = static_cast<int>(declared.height);
  const qor::frame::Size render =
      qor::frame::RenderSize(width, height, qor::frame::RenderScale(renderScaleOption, width, height));
  if (qor::frame::IsBigOutput(switches.genericInertia, render)) textures.Add(kUnitInertia, GL_RGBA16F);
  return textures;
}

}  // namespace qor::framework
