// The main programs' warm-up draws at the GL set-up: every program a frame
// can choose is drawn once, in a target of its own, leaving the host's
// framebuffer, viewport and bindings as they were; and the textures it binds
// have the formats a frame's main pass binds, or the draw makes code that
// no frame uses; and it draws with the parameters' values, not zeros.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ffgl_host/gl_state_check.h"
#include "gl_support.h"
#include "kit/gl_scopes.h"
#include "kit/render_target.h"
#include "plugin/imag_gridskin.h"
#include "probe_effect.h"

namespace {

using qor::assembly::kMainSkipAll;
using qortest::EffectRunner;

bool PowerOfTwo(GLint v) { return v > 0 && (v & (v - 1)) == 0; }

// The grid skin, recording what is bound when its main pass draws.
class BindingProbe : public IMAG_GridSkin {
 public:
  struct Bound {
    GLint format = 0;
    bool powerOfTwo = false;
    GLint minFilter = 0, wrapS = 0;
  };
  std::map<GLuint, Bound> units;  // by texture unit
  GLint targetFormat = 0;

  void OnBeforeMain() override {
    units.clear();
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (GLuint unit = 0; unit < 16; ++unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      GLint texture = 0;
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
      if (texture == 0) continue;
      Bound b;
      GLint w = 0, h = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &b.format);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
      b.powerOfTwo = PowerOfTwo(w) || PowerOfTwo(h);
      glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &b.minFilter);
      glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &b.wrapS);
      units[unit] = b;
    }
    glActiveTexture(static_cast<GLenum>(active));
    GLint fbo = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    GLint attached = 0;
    glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
    targetFormat = 0;
    if (fbo != 0 && attached != 0) {
      GLint bound = 0;
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(attached));
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &targetFormat);
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    }
  }
};

}  // namespace

// Set up on a host framebuffer with a picture in it and a viewport inside
// it, twice (a GL release between): each time every program a frame can
// choose is drawn once, and the host's pixels, viewport and bindings are
// untouched.
TEST(MainProgramWarmUp, EveryMainProgramIsDrawnOnceAtSetUpAndTheHostsFramebufferIsUntouched) {
  qortest::Context();
  constexpr int kW = 64, kH = 36;
  ffglex::RenderTarget host;
  ASSERT_TRUE(host.Create(kW, kH, GL_RGBA8));
  const GLuint fbo = host.GetFBOHandle();
  ffglex::ScopedFBOBinding bound(fbo);
  ffglex::ScopedViewport savedViewport;
  glClearColor(0.2f, 0.4f, 0.6f, 0.8f);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0, 0, 0, 0);
  const ffgl::Viewport viewport{3, 2, 50, 30};
  glViewport(3, 2, 50, 30);
  std::vector<unsigned char> before(kW * kH * 4), after(kW * kH * 4);
  glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, before.data());

  IMAG_GridSkin effect;
  for (int setUp = 0; setUp < 2; ++setUp) {
    SCOPED_TRACE("set-up " + std::to_string(setUp + 1));
    ASSERT_EQ(effect.InitGL(&viewport), ffgl::kSuccess);
    const auto violations = qor::host::CheckGLStateContract(fbo, viewport);
    for (const std::string& v : violations) ADD_FAILURE() << v;
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, after.data());
    int changed = 0;
    for (size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i] ? 1 : 0;
    EXPECT_EQ(changed, 0) << "bytes of the host's framebuffer the set-up changed";
    const auto& variants = effect.MainProgram().Variants();
    ASSERT_EQ(variants.Available(), kMainSkipAll);
    for (unsigned skips = 0; skips <= kMainSkipAll; ++skips) {
      EXPECT_EQ(variants.WarmUpDraws(skips), 1) << "program skipping " << skips;
    }
    ASSERT_EQ(effect.DeInitGL(), ffgl::kSuccess);
  }
  host.Release();
}

// Effect code whose loop step is a parameter: the warm-up draws it with the
// parameter's value (at 0 the loop would spin for ever; here its guard
// discards instead, so a draw with the value 0 leaves no sample).
TEST(MainProgramWarmUp, TheWarmUpDrawsWithTheParametersValues) {
  qortest::Context();
  ProbeOptions options;
  options.ownParams = {"Step"};  // 0.5
  options.source =
      "void main()\n{\n"
      "    int n = 0;\n"
      "    for (float x = 0.0; x < 1.0; x += Step) {\n"
      "        if (++n > 64) discard;\n"
      "    }\n"
      "    fragColor = srcPM(i_uv / maxUV);\n"
      "}\n";
  ProbeEffect effect(options);
  const ffgl::Viewport viewport{0, 0, 64, 36};
  GLuint query = 0;
  glGenQueries(1, &query);
  glBeginQuery(GL_SAMPLES_PASSED, query);
  const FFResult result = effect.InitGL(&viewport);
  glEndQuery(GL_SAMPLES_PASSED);
  GLuint samples = 0;
  glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
  glDeleteQueries(1, &query);
  ASSERT_EQ(result, ffgl::kSuccess);
  int draws = 0;
  for (unsigned skips = 0; skips <= kMainSkipAll; ++skips) draws += effect.MainProgram().Variants().WarmUpDraws(skips);
  EXPECT_GE(draws, 1);
  // One pixel a draw, none discarded.
  EXPECT_EQ(samples, static_cast<GLuint>(draws));
  ASSERT_EQ(effect.DeInitGL(), ffgl::kSuccess);
}

// A frame's main pass, wherever it draws (the host's RGBA8 framebuffer, the
// output stage's scale target, the debris target), binds exactly the units
// and formats the warm-up binds, textures that are not a power of two in
// size, with linear filtering and clamp to edge as the warm-up's, and draws
// into RGBA8 as the warm-up does.
TEST(MainProgramWarmUp, TheWarmUpBindsWhatAFramesMainPassBinds) {
  qortest::Context();
  constexpr int kW = 192, kH = 108;
  const struct {
    const char* name;
    const char* param;
    float value;
  } cases[] = {
      {"defaults", "Grid", 32.0f},
      {"half render scale", "Render_Scale", 3.0f},
      {"debris", "Material", 9.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto probe = std::make_unique<BindingProbe>();
    BindingProbe* seen = probe.get();
    EffectRunner runner(std::move(probe), kW, kH, false);
    ASSERT_TRUE(runner.ok());
    ASSERT_TRUE(runner.SetParam(c.param, c.value));
    ASSERT_TRUE(runner.SetParam("Debris", 1.0f));
    for (int i = 0; i < 3; ++i) {
      runner.SetTime(i / 30.0);
      runner.Upload(qor::host::RenderDemoPerformer(0.5 + i / 30.0, kW, kH), false);
      ASSERT_TRUE(runner.Frame());
    }
    const qor::framework::WarmUpTextures warm = seen->MainProgram().WarmedTextures();
    std::map<GLuint, GLint> wanted;
    for (size_t i = 0; i < warm.count; ++i) wanted[warm.list[i].unit] = static_cast<GLint>(warm.list[i].format);
    std::map<GLuint, GLint> bound;
    for (const auto& [unit, b] : seen->units) {
      bound[unit] = b.format;
      EXPECT_FALSE(b.powerOfTwo) << "unit " << unit;
      EXPECT_EQ(b.minFilter, GL_LINEAR) << "unit " << unit;
      EXPECT_EQ(b.wrapS, GL_CLAMP_TO_EDGE) << "unit " << unit;
    }
    EXPECT_EQ(bound, wanted) << "units and formats: a frame's main pass against the warm-up";
    EXPECT_EQ(seen->targetFormat, GL_RGBA8);
  }
}
