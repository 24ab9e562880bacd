// Linux backend of HeadlessGLContext: a context without any surface on Mesa's
// surfaceless EGL platform, so tests run with no X server and no GPU.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <vector>
#endif

#include "ffgl_host/gl_context_backend.h"

namespace qor::host {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// Sanitized builds only. eglTerminate of the last display unloads Mesa's
// driver (swrast_dri.so), and LeakSanitizer looks for leaks at exit, after
// that: what the driver keeps for the life of the process in its own statics
// (two 56-byte blocks of a u_mm heap it makes on the first draw) then looks
// leaked, with a stack that no longer names the driver, so no
// suppression can match it. Keeping the driver loaded leaves that memory
// reachable, as it is in any process that still has the driver; memory
// lost by our code is still reported.
void KeepGLDriverLoaded() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        const char* name = info->dlpi_name;
        const size_t length = name ? std::strlen(name) : 0;
        const char kSuffix[] = "_dri.so";
        if (length >= sizeof(kSuffix) - 1 &&
            std::strcmp(name + length - (sizeof(kSuffix) - 1), kSuffix) == 0) {
          static_cast<std::vector<std::string>*>(found)->push_back(name);
        }
        return 0;
      },
      &drivers);
  for (const std::string& driver : drivers) {
    dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }
}
#endif

std::string EGLErrorText(const char* step) {
  char code[16];
  std::snprintf(code, sizeof(code), "0x%04X", static_cast<unsigned>(eglGetError()));
  return std::string(step) + " failed (EGL error " + code + ")";
}

// eglGetPlatformDisplayEXT hands out the same EGLDisplay for every call, and
// eglTerminate is not reference counted: one shared owner terminates it only
// when the last context of the process is gone.
class SharedDisplay {
 public:
  static std::shared_ptr<SharedDisplay> Get(std::string* error) {
    static std::mutex mutex;
    static std::weak_ptr<SharedDisplay> current;
    std::lock_guard<std::mutex> lock(mutex);
    if (auto existing = current.lock()) return existing;

    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
      if (error) *error = "EGL has no eglGetPlatformDisplayEXT (EGL_EXT_platform_base)";
      return nullptr;
    }
    EGLDisplay display =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
      if (error) *error = EGLErrorText("eglGetPlatformDisplayEXT(SURFACELESS_MESA)");
      return nullptr;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
      if (error) *error = EGLErrorText("eglInitialize");
      return nullptr;
    }
#if defined(__SANITIZE_ADDRESS__)
    KeepGLDriverLoaded();
#endif
    std::shared_ptr<SharedDisplay> made(new SharedDisplay(display));
    current = made;
    return made;
  }

  ~SharedDisplay() { eglTerminate(display_); }
  EGLDisplay handle() const { return display_; }

 private:
  explicit SharedDisplay(EGLDisplay display) : display_(display) {}
  EGLDisplay display_;
};

class EGLBackend final : public HeadlessGLContext::Backend {
 public:
  static std::unique_ptr<EGLBackend> Make(std::shared_ptr<SharedDisplay> display,
                                          std::string* error) {
    EGLDisplay dpy = display->handle();
    if (!eglBindAPI(EGL_OPENGL_API)) {
      if (error) *error = EGLErrorText("eglBindAPI(EGL_OPENGL_API)");
      return nullptr;
    }
    // No surface is ever made, so the config only has to render desktop GL;
    // without any such config, fall back to a config-less context.
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(dpy, configAttribs, &config, 1, &count) || count < 1) {
      config = EGL_NO_CONFIG_KHR;
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     4,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     1,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    EGLContext context = eglCreateContext(dpy, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) {
      if (error) *error = EGLErrorText("eglCreateContext(4.1 core)");
      return nullptr;
    }
    std::unique_ptr<EGLBackend> backend(new EGLBackend(std::move(display), context));
    if (!backend->MakeCurrent()) {
      if (error) *error = EGLErrorText("eglMakeCurrent");
      return nullptr;
    }
    return backend;
  }

  ~EGLBackend() override {
    if (IsCurrent()) ReleaseCurrent();
    eglDestroyContext(display_->handle(), context_);
  }

  bool MakeCurrent() override {
    // The client API is per thread; a thread other than the creator's may
    // take the context over.
    eglBindAPI(EGL_OPENGL_API);
    return eglMakeCurrent(display_->handle(), EGL_NO_SURFACE, EGL_NO_SURFACE, context_) ==
           EGL_TRUE;
  }
  void ReleaseCurrent() override {
    eglMakeCurrent(display_->handle(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  bool IsCurrent() const override { return eglGetCurrentContext() == context_; }
  void* context() const override { return context_; }
  void* display() const override { return display_->handle(); }

  std::unique_ptr<HeadlessGLContext::Backend> CreateSibling(std::string* error) const override {
    return Make(display_, error);
  }

 private:
  EGLBackend(std::shared_ptr<SharedDisplay> display, EGLContext context)
      : display_(std::move(display)), context_(context) {}

  std::shared_ptr<SharedDisplay> display_;
  EGLContext context_;
};

}  // namespace

std::unique_ptr<HeadlessGLContext::Backend> CreatePlatformBackend(std::string* error) {
  std::shared_ptr<SharedDisplay> display = SharedDisplay::Get(error);
  if (!display) return nullptr;
  return EGLBackend::Make(std::move(display), error);
}

}  // namespace qor::host
