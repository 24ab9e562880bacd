// A windowless OpenGL 4.1 core context for the headless host: EGL on Mesa's
// surfaceless platform on Linux, a hidden window with WGL on Windows.
#pragma once

#include <memory>
#include <string>

namespace qor::host {

class HeadlessGLContext {
 public:
  // Creates a 4.1 core context, makes it current on the calling thread and
  // loads the GL entry points with GLEW. Returns null and fills *error (when
  // given) if any step fails. May be called more than once: every context of
  // the process shares one display connection, released with the last one.
  static std::unique_ptr<HeadlessGLContext> Create(std::string* error);

  // Another, independent context on the same display (no shared objects), as
  // a host has when it tears an output down and sets it up again. It is made
  // current, like the result of Create().
  std::unique_ptr<HeadlessGLContext> CreateSibling(std::string* error) const;

  ~HeadlessGLContext();
  HeadlessGLContext(const HeadlessGLContext&) = delete;
  HeadlessGLContext& operator=(const HeadlessGLContext&) = delete;

  bool MakeCurrent();
  // Leaves the calling thread with no current context.
  void ReleaseCurrent();
  bool IsCurrent() const;

  // The platform's own handles: EGLContext / EGLDisplay on Linux, HGLRC / HDC
  // on Windows.
  void* nativeContext() const;
  void* nativeDisplay() const;

  // What the driver reported when the context was made, e.g.
  // "4.5 (Core Profile) Mesa 22.3.6" and "llvmpipe (LLVM 15.0.6, 256 bits)".
  const std::string& versionString() const { return version_; }
  const std::string& rendererString() const { return renderer_; }
  int majorVersion() const { return major_; }
  int minorVersion() const { return minor_; }
  bool isCoreProfile() const { return core_; }

  struct Backend;  // the platform part, defined by gl_context_egl.cpp or gl_context_wgl.cpp

 private:
  explicit HeadlessGLContext(std::unique_ptr<Backend> backend);
  // Shared by Create() and CreateSibling(): loads GLEW and checks that the
  // context really is 4.1 core or better.
  static std::unique_ptr<HeadlessGLContext> Finish(std::unique_ptr<Backend> backend,
                                                   std::string* error);

  std::unique_ptr<Backend> backend_;
  std::string version_;
  std::string renderer_;
  int major_ = 0;
  int minor_ = 0;
  bool core_ = false;
};

}  // namespace qor::host
