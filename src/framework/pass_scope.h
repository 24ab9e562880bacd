// Where a pass draws, and the one scope that applies it: a pass says which
// framebuffer, which viewport and whether to clear; ScopedPass binds it, sets
// the viewport, clears when asked and puts the host's bindings and viewport
// back on exit. No pass sets a viewport for anyone else.
#pragma once

#include "kit/gl.h"

namespace ffglex {
class RenderTarget;
}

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
  static PassDescription Into(const ffglex::RenderTarget& target, bool clear = false);
  // The whole of a framebuffer of the given size (several outputs at once).
  static PassDescription IntoFramebuffer(GLuint framebuffer, int width, int height);
  // The host's draw framebuffer at its saved viewport.
  static PassDescription IntoHost(const HostBindings& host);
};

class ScopedPass {
 public:
  ScopedPass(const PassDescription& pass, const HostBindings& restore);
  ~ScopedPass();
  ScopedPass(const ScopedPass&) = delete;
  ScopedPass& operator=(const ScopedPass&) = delete;

 private:
  HostBindings restore_;
};

}  // namespace qor::framework
