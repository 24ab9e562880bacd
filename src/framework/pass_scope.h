// Where a pass draws, and the one scope that applies it: a pass says which
// framebuffer, which viewport and whether to clear; ScopedPass binds it, sets
// the viewport, clears when asked and puts the host's bindings and viewport
// back on exit. No pass sets a viewport for anyone else.
#pragma once

#include "kit/gl.h"
#include "kit/render_target.h"

namespace qor::framework {

// The host's framebuffer bindings and viewport: saved once at the start of a
// frame, restored after every pass.
struct HostBindings {
  GLint drawFbo = 0;
  GLint readFbo = 0;
  GLint viewport[4] = {0, 0, 0, 0};
  // The bindings and viewport current now (GL queries: not for per-pass use).
  static HostBindings Current();
};

struct PassDescription {
  GLuint framebuffer = 0;
  GLint viewport[4] = {0, 0, 0, 0};
  bool clear = false;  // to transparent black, after binding

  // The whole of a render target.
  static PassDescription Into(const ffglex::RenderTarget& target, bool clear = false) {
    PassDescription pass = IntoFramebuffer(target.GetFBOHandle(), target.GetWidth(), target.GetHeight());
    pass.clear = clear;
    return pass;
  }
  // The whole of a framebuffer of the given size (several outputs at once).
  static PassDescription IntoFramebuffer(GLuint framebuffer, int width, int height) {
    PassDescription pass;
    pass.framebuffer = framebuffer;
    pass.viewport[2] = width;
    pass.viewport[3] = height;
    return pass;
  }
  // The host's draw framebuffer at its saved viewport.
  static PassDescription IntoHost(const HostBindings& host) {
    PassDescription pass;
    pass.framebuffer = static_cast<GLuint>(host.drawFbo);
    for (int i = 0; i < 4; ++i) pass.viewport[i] = host.viewport[i];
    return pass;
  }
};

// Inline: every pass of every frame opens one.
class ScopedPass {
 public:
  // `restore` must outlive the scope (the frame's record does).
  ScopedPass(const PassDescription& pass, const HostBindings& restore) : restore_(restore) {
    glBindFramebuffer(GL_FRAMEBUFFER, pass.framebuffer);
    glViewport(pass.viewport[0], pass.viewport[1], pass.viewport[2], pass.viewport[3]);
    if (pass.clear) Clear();
  }
  ScopedPass(const PassDescription& pass, HostBindings&& restore) = delete;
  ~ScopedPass() {
    if (restore_.drawFbo == restore_.readFbo) {
      glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(restore_.drawFbo));
    } else {
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(restore_.drawFbo));
      glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(restore_.readFbo));
    }
    glViewport(restore_.viewport[0], restore_.viewport[1], restore_.viewport[2], restore_.viewport[3]);
  }
  ScopedPass(const ScopedPass&) = delete;
  ScopedPass& operator=(const ScopedPass&) = delete;

 private:
  static void Clear();
  const HostBindings& restore_;
};

}  // namespace qor::framework
