// Pass descriptions and their scope (see pass_scope.h).
#include "framework/pass_scope.h"

#include "kit/render_target.h"

namespace qor::framework {

HostBindings HostBindings::Current() {
  HostBindings host;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &host.drawFbo);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &host.readFbo);
  glGetIntegerv(GL_VIEWPORT, host.viewport);
  return host;
}

PassDescription PassDescription::Into(const ffglex::RenderTarget& target, bool clear) {
  PassDescription pass = IntoFramebuffer(target.GetFBOHandle(), target.GetWidth(), target.GetHeight());
  pass.clear = clear;
  return pass;
}

PassDescription PassDescription::IntoFramebuffer(GLuint framebuffer, int width, int height) {
  PassDescription pass;
  pass.framebuffer = framebuffer;
  pass.viewport[2] = width;
  pass.viewport[3] = height;
  return pass;
}

PassDescription PassDescription::IntoHost(const HostBindings& host) {
  PassDescription pass;
  pass.framebuffer = static_cast<GLuint>(host.drawFbo);
  for (int i = 0; i < 4; ++i) pass.viewport[i] = host.viewport[i];
  return pass;
}

ScopedPass::ScopedPass(const PassDescription& pass, const HostBindings& restore) : restore_(restore) {
  glBindFramebuffer(GL_FRAMEBUFFER, pass.framebuffer);
  glViewport(pass.viewport[0], pass.viewport[1], pass.viewport[2], pass.viewport[3]);
  if (pass.clear) {
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
}

ScopedPass::~ScopedPass() {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(restore_.drawFbo));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(restore_.readFbo));
  glViewport(restore_.viewport[0], restore_.viewport[1], restore_.viewport[2], restore_.viewport[3]);
}

}  // namespace qor::framework
