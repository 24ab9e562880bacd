// The framework's shared helpers on real GL: a pass scope binds, sets its
// viewport, clears only when asked and puts the host's state back; a target
// pair says whether it made its targets; a lazily built program is built
// once, failed or not; pooled targets are counted once in the memory total.
#include <gtest/gtest.h>

#include <vector>

#include "framework/frame_component.h"
#include "framework/lazy_build.h"
#include "framework/output/output_stage.h"
#include "framework/pass_scope.h"
#include "framework/render_target_pool.h"
#include "framework/target_pair.h"
#include "gl_support.h"
#include "shader_sources.h"

namespace {

using qor::framework::HostBindings;
using qor::framework::PassDescription;
using qor::framework::ScopedPass;
using qor::framework::TargetPair;
using qor::framework::TargetStatus;

GLint Get(GLenum which) {
  GLint value = 0;
  glGetIntegerv(which, &value);
  return value;
}

float FirstRed(const ffglex::RenderTarget& target) {
  std::vector<float> texels(static_cast<size_t>(target.GetWidth()) * target.GetHeight() * 4);
  glBindTexture(GL_TEXTURE_2D, target.GetTextureHandle());
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return texels[0];
}

// Fills a target with red outside any pass scope.
void PaintRed(const ffglex::RenderTarget& target) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.GetFBOHandle());
  glViewport(0, 0, target.GetWidth(), target.GetHeight());
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// A host with its own draw and read framebuffers and an odd viewport.
struct FakeHost {
  ffglex::RenderTarget draw, read;
  HostBindings bindings;
  FakeHost() {
    draw.Create(32, 16, GL_RGBA8);
    read.Create(8, 8, GL_RGBA8);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, draw.GetFBOHandle());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read.GetFBOHandle());
    glViewport(3, 2, 17, 9);
    bindings = HostBindings::Current();
  }
  ~FakeHost() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    draw.Release();
    read.Release();
  }
  void ExpectRestored() const {
    EXPECT_EQ(Get(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(draw.GetFBOHandle()));
    EXPECT_EQ(Get(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(read.GetFBOHandle()));
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 3);
    EXPECT_EQ(viewport[1], 2);
    EXPECT_EQ(viewport[2], 17);
    EXPECT_EQ(viewport[3], 9);
  }
};

}  // namespace

TEST(ScopedPass, DrawsWhereItsDescriptionSaysClearsOnlyWhenAskedAndPutsTheHostBack) {
  qortest::Context();
  ffglex::RenderTarget target;
  ASSERT_TRUE(target.Create(12, 6, GL_RGBA16F));
  FakeHost host;
  for (const bool clear : {false, true}) {
    SCOPED_TRACE(clear ? "clear" : "no clear");
    PaintRed(target);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, host.draw.GetFBOHandle());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, host.read.GetFBOHandle());
    glViewport(3, 2, 17, 9);
    {
      ScopedPass pass(PassDescription::Into(target, clear), host.bindings);
      EXPECT_EQ(Get(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(target.GetFBOHandle()));
      GLint viewport[4];
      glGetIntegerv(GL_VIEWPORT, viewport);
      EXPECT_EQ(viewport[2], 12);
      EXPECT_EQ(viewport[3], 6);
    }
    host.ExpectRestored();
    EXPECT_EQ(FirstRed(target), clear ? 0.0f : 1.0f);
  }
  target.Release();
}

TEST(TargetPair, ReportsWhetherItMadeItsTargetsAndClearsFreshOnesWhenAsked) {
  qortest::Context();
  FakeHost host;
  TargetPair pair;
  const qor::frame::Size small{16, 8}, large{20, 10};
  EXPECT_EQ(pair.Ensure(small, GL_RGBA16F, true, host.bindings), TargetStatus::kMade);
  host.ExpectRestored();
  EXPECT_EQ(FirstRed(pair.target[0]), 0.0f);
  PaintRed(pair.target[0]);
  EXPECT_EQ(pair.Ensure(small, GL_RGBA16F, true, host.bindings), TargetStatus::kKept);
  EXPECT_EQ(FirstRed(pair.target[0]), 1.0f) << "a kept pair keeps its history";
  EXPECT_EQ(pair.Ensure(small, GL_RGBA32F, true, host.bindings), TargetStatus::kMade) << "another format";
  EXPECT_EQ(pair.Ensure(large, GL_RGBA32F, true, host.bindings), TargetStatus::kMade) << "another size";
  EXPECT_EQ(FirstRed(pair.target[1]), 0.0f);
  pair.target[1].Release();
  EXPECT_EQ(pair.Ensure(large, GL_RGBA32F, false, host.bindings), TargetStatus::kMade) << "one target lost";
  const GLint maxSize = Get(GL_MAX_TEXTURE_SIZE);
  EXPECT_EQ(pair.Ensure({maxSize + 1, 4}, GL_RGBA8, false, host.bindings), TargetStatus::kFailed);
  EXPECT_FALSE(pair.target[0].HasFramebuffer());
  EXPECT_FALSE(pair.target[1].HasFramebuffer());
  host.ExpectRestored();
  pair.Release();
}

TEST(LazyProgram, BuildsOnceWhetherOrNotTheBuildSucceedsUntilReleased) {
  qortest::Context();
  int attempts = 0;
  const auto broken = [&attempts](qor::framework::BlitProgram& program) {
    ++attempts;
    return program.Build("bad", qor::shaders::kPassVertex, "#version 410 core\nthis does not compile\n");
  };
  qor::framework::LazyProgram<qor::framework::BlitProgram> lazy;
  EXPECT_EQ(lazy.Get(broken), nullptr);
  EXPECT_EQ(lazy.Get(broken), nullptr);
  EXPECT_EQ(attempts, 1) << "a failed build is not tried again";
  lazy.Release();
  EXPECT_EQ(lazy.Get(broken), nullptr);
  EXPECT_EQ(attempts, 2) << "the release lets the next frame try again";

  int builds = 0;
  const auto blit = [&builds](qor::framework::BlitProgram& program) {
    ++builds;
    return program.Build("good", qor::shaders::kPassVertex, qor::shaders::kBlit);
  };
  qor::framework::LazyProgram<qor::framework::BlitProgram> good;
  const qor::framework::BlitProgram* first = good.Get(blit);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsReady());
  EXPECT_EQ(good.Get(blit), first);
  EXPECT_EQ(builds, 1);
  good.Release();
  EXPECT_EQ(good.IfReady(), nullptr);
}

TEST(TargetMemory, CountsAPooledTargetOnceHoweverManyHoldersShareIt) {
  qortest::Context();
  qor::PoolHolder a, b, c;
  ASSERT_TRUE(qor::PoolAcquire(a, 40, 20));
  ASSERT_TRUE(qor::PoolAcquire(b, 40, 20));
  ASSERT_TRUE(qor::PoolAcquire(c, 10, 10));
  ffglex::RenderTarget own;
  ASSERT_TRUE(own.Create(8, 8, GL_RGBA16F));
  qor::framework::TargetMemory memory;
  memory.Add(a);
  memory.Add(b);
  memory.Add(c);
  memory.Add(own);
  EXPECT_DOUBLE_EQ(memory.Bytes(), 40.0 * 20 * 4 + 10.0 * 10 * 4 + 8.0 * 8 * 8);
  own.Release();
  for (qor::PoolHolder* holder : {&a, &b, &c}) qor::PoolRelease(*holder);
}
