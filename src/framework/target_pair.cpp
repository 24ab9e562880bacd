// Making targets and pairs (see target_pair.h).
#include "framework/target_pair.h"

namespace qor::framework {
namespace {

bool IsAt(const ffglex::RenderTarget& target, qor::frame::Size size, GLenum format) {
  return target.HasFramebuffer() && target.GetWidth() == size.width && target.GetHeight() == size.height &&
         target.GetFormat() == format;
}

bool Make(ffglex::RenderTarget& target, qor::frame::Size size, GLenum format, bool clear,
          const HostBindings& restore) {
  if (!target.Recreate(size.width, size.height, format)) return false;
  if (clear) ScopedPass pass(PassDescription::Into(target, true), restore);
  return true;
}

}  // namespace

TargetStatus EnsureTarget(ffglex::RenderTarget& target, qor::frame::Size size, GLenum format, bool clear,
                          const HostBindings& restore) {
  if (IsAt(target, size, format)) return TargetStatus::kKept;
  return Make(target, size, format, clear, restore) ? TargetStatus::kMade : TargetStatus::kFailed;
}

TargetStatus TargetPair::Ensure(qor::frame::Size size, GLenum format, bool clear, const HostBindings& restore) {
  if (IsAt(target[0], size, format) && IsAt(target[1], size, format)) return TargetStatus::kKept;
  for (ffglex::RenderTarget& t : target) {
    if (!Make(t, size, format, clear, restore)) {
      Release();
      return TargetStatus::kFailed;
    }
  }
  return TargetStatus::kMade;
}

}  // namespace qor::framework
