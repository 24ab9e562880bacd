// The rig the GL tests and benchmarks share (host/in_process): the read-back
// reads the framebuffer it is given whatever is bound and puts the read
// binding back; the driver frees every GL object it made.
#include <gtest/gtest.h>

#include <memory>

#include "ffgl_host/gl_state_check.h"
#include "gl_support.h"
#include "in_process/read_back.h"
#include "kit/render_target.h"
#include "plugin/imag_gridskin.h"

namespace {

// A w x h RGBA32F target cleared to one colour.
void Clear(const ffglex::RenderTarget& target, float r, float g) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.GetFBOHandle());
  glClearColor(r, g, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0, 0, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace

TEST(ReadBack, ReadsTheNamedFramebufferAndPutsTheReadBindingBack) {
  qortest::Context();
  ffglex::RenderTarget wanted, bound;
  ASSERT_TRUE(wanted.Create(6, 4, GL_RGBA32F));
  ASSERT_TRUE(bound.Create(6, 4, GL_RGBA32F));
  Clear(wanted, 0.25f, 0.5f);
  Clear(bound, 1.0f, 1.0f);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, bound.GetFBOHandle());
  const qor::host::Image image = qor::host::ReadFramebuffer(wanted.GetFBOHandle(), 6, 4);
  GLint after = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &after);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  EXPECT_EQ(after, static_cast<GLint>(bound.GetFBOHandle()));
  ASSERT_EQ(image.width, 6);
  ASSERT_EQ(image.height, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(image.at(x, y)[0], 0.25f) << x << "," << y;
      EXPECT_EQ(image.at(x, y)[1], 0.5f) << x << "," << y;
    }
  }
  // Sizes of 0 or less read nothing and give an empty picture.
  for (const auto& size : {std::pair<int, int>{0, 4}, {6, 0}, {-1, -1}}) {
    EXPECT_TRUE(qor::host::ReadFramebuffer(wanted.GetFBOHandle(), size.first, size.second).empty());
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  wanted.Release();
  bound.Release();
}

// Attach, frames with an input, a resize, and Detach: the context ends with
// the objects it started with, and a second Attach works again.
TEST(InProcessEffect, DetachFreesEverythingItMade) {
  qortest::Context();
  {
    // The per-process state (GLEW, shared programs) made once, outside the census.
    qortest::EffectRunner warm(std::make_unique<IMAG_GridSkin>(), 32, 18);
    ASSERT_TRUE(warm.ok());
    warm.Upload(qor::host::RenderDemoPerformer(1.0, 32, 18));
    ASSERT_TRUE(warm.Frame());
  }
  const auto before = qor::host::CountGLObjects();
  qor::host::InProcessEffect driver(std::make_unique<IMAG_GridSkin>(), 32, 18);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(driver.Attach());
    EXPECT_FALSE(driver.Attach()) << "attached twice";
    driver.Upload(qor::host::RenderDemoPerformer(1.0, 32, 18), false);
    ASSERT_TRUE(driver.Frame());
    driver.Resize(40, 20);
    driver.Upload(qor::host::RenderDemoPerformer(1.0, 40, 20), false);
    ASSERT_TRUE(driver.Frame());
    EXPECT_EQ(driver.Read().width, 40);
    driver.Detach();
    EXPECT_EQ(qor::host::CountGLObjects(), before)
        << qor::host::CountGLObjects().ToString() << " vs " << before.ToString();
  }
}
