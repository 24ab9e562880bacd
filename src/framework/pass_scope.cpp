// Pass descriptions and their scope (see pass_scope.h).
#include "framework/pass_scope.h"


namespace qor::framework {

HostBindings HostBindings::Current() {
  HostBindings host;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &host.drawFbo);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &host.readFbo);
  glGetIntegerv(GL_VIEWPORT, host.viewport);
  return host;
}

void ScopedPass::Clear() {
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace qor::framework
