// The kit's framebuffer over several textures on real GL: made only when it
// is complete and every texture exists; a refused one leaves no GL object,
// no error and the caller's bindings behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl_support.h"
#include "kit/render_target.h"

namespace {

// An 8 x 8 RGBA16F texture, or a texture object with no image at all.
GLuint MakeTexture(bool withImage) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  if (withImage) glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, 8, 8, 0, GL_RGBA, GL_FLOAT, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  return texture;
}

float FirstRed(GLuint texture) {
  std::vector<float> texels(8 * 8 * 4);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return texels[0];
}

GLint Binding(GLenum which) {
  GLint name = 0;
  glGetIntegerv(which, &name);
  return name;
}

}  // namespace

TEST(MultiTextureFramebuffer, MadeOnlyWhenCompleteAndNothingLeftWhenRefused) {
  qortest::Context();
  const GLuint a = MakeTexture(true), b = MakeTexture(true), noImage = MakeTexture(false);
  GLuint deleted = MakeTexture(true);
  const GLuint deletedName = deleted;
  glDeleteTextures(1, &deleted);
  GLint maxDrawBuffers = 0;
  glGetIntegerv(GL_MAX_DRAW_BUFFERS, &maxDrawBuffers);
  ASSERT_GE(maxDrawBuffers, 2);
  // The caller's own framebuffer, bound for drawing only.
  GLuint callers = 0;
  glGenFramebuffers(1, &callers);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, callers);

  const struct {
    const char* what;
    std::vector<GLuint> textures;
    bool made;
  } cases[] = {
      {"two textures", {a, b}, true},
      {"one texture", {a}, true},
      {"a missing texture", {a, 0}, false},
      {"a texture with no image (incomplete)", {a, noImage}, false},
      {"a deleted texture", {a, deletedName}, false},
      {"no texture", {}, false},
      {"more textures than draw buffers", std::vector<GLuint>(static_cast<size_t>(maxDrawBuffers) + 1, a), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    while (glGetError() != GL_NO_ERROR) {
    }
    const auto before = qor::host::CountGLObjects();
    const GLuint fbo = ffglex::CreateMultiTextureFramebuffer(c.textures.empty() ? nullptr : c.textures.data(),
                                                             static_cast<int>(c.textures.size()));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Binding(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(callers));
    EXPECT_EQ(Binding(GL_READ_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(fbo != 0, c.made);
    if (fbo == 0) {
      const auto after = qor::host::CountGLObjects();
      EXPECT_EQ(after, before) << after.ToString() << " vs " << before.ToString();
      continue;
    }
    // One clear reaches every texture: all of them are draw buffers.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, 8, 8);
    glClearColor(0.25f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (GLuint texture : c.textures) EXPECT_EQ(FirstRed(texture), 0.25f);
    glDeleteFramebuffers(1, &fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, callers);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &callers);
  for (GLuint texture : {a, b, noImage}) glDeleteTextures(1, &texture);
}
