// The seam between the platform-neutral HeadlessGLContext and the code that
// talks to EGL (Linux) or WGL (Windows). Only the context files include it.
#pragma once

#include <memory>
#include <string>

#include "ffgl_host/gl_context.h"

namespace qor::host {

struct HeadlessGLContext::Backend {
  virtual ~Backend() = default;
  virtual bool MakeCurrent() = 0;
  virtual void ReleaseCurrent() = 0;
  virtual bool IsCurrent() const = 0;
  virtual void* context() const = 0;
  virtual void* display() const = 0;
  // A new context on the same display/device, made current.
  virtual std::unique_ptr<Backend> CreateSibling(std::string* error) const = 0;
};

// Makes the first context of the platform, made current. Defined once per
// platform: gl_context_egl.cpp or gl_context_wgl.cpp.
std::unique_ptr<HeadlessGLContext::Backend> CreatePlatformBackend(std::string* error);

}  // namespace qor::host
