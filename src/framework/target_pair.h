// A pair of render targets used ping-pong, and the one way the framework
// makes or re-makes a pair: at a size and format, cleared or not, reporting
// whether it made them so the owner can restart the pass's warm-up.
#pragma once

#include "framework/frame_math.h"
#include "framework/pass_scope.h"
#include "kit/render_target.h"

namespace qor::framework {

enum class TargetStatus {
  kFailed,  // nothing usable; what was there is released
  kKept,    // already there at this size and format
  kMade,    // made (or re-made) now: its history is gone
};

// Makes `target` at w x h, unless it already is; cleared to transparent
// black when asked. `restore` is what the clear's pass puts back.
TargetStatus EnsureTarget(ffglex::RenderTarget& target, qor::frame::Size size, GLenum format, bool clear,
                          const HostBindings& restore);

// A pair used ping-pong: `current` holds the newest result.
struct TargetPair {
  ffglex::RenderTarget target[2];
  int current = 0;
  const ffglex::RenderTarget& Current() const { return target[current]; }
  const ffglex::RenderTarget& Previous() const { return target[1 - current]; }
  ffglex::RenderTarget& Other() { return target[1 - current]; }
  void Flip() { current = 1 - current; }
  void Release() {
    target[0].Release();
    target[1].Release();
  }
  bool Exists() const { return target[0].HasFramebuffer() && target[1].HasFramebuffer(); }
  qor::frame::Size Size() const {
    return Exists() ? qor::frame::Size{target[0].GetWidth(), target[0].GetHeight()} : qor::frame::Size{};
  }
  double MemoryBytes() const { return target[0].MemoryBytes() + target[1].MemoryBytes(); }

  // Both targets at w x h in `format`, unless they already are; cleared
  // when asked. The current index is kept: a fresh pair has no history to
  // choose between. On failure the pair is released.
  TargetStatus Ensure(qor::frame::Size size, GLenum format, bool clear, const HostBindings& restore);
};

}  // namespace qor::framework
