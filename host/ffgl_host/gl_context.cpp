// Platform-neutral half of HeadlessGLContext: loads GL with GLEW once a
// platform backend has a current context, and checks the version we got.
#include "ffgl_host/gl_context.h"

#include <GL/glew.h>

#include "ffgl_host/gl_context_backend.h"

namespace qor::host {
namespace {

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

std::string GLText(GLenum name) {
  const GLubyte* text = glGetString(name);
  return text ? reinterpret_cast<const char*>(text) : std::string();
}

}  // namespace

HeadlessGLContext::HeadlessGLContext(std::unique_ptr<Backend> backend)
    : backend_(std::move(backend)) {}

HeadlessGLContext::~HeadlessGLContext() = default;

std::unique_ptr<HeadlessGLContext> HeadlessGLContext::Create(std::string* error) {
  std::unique_ptr<Backend> backend = CreatePlatformBackend(error);
  if (!backend) return nullptr;
  return Finish(std::move(backend), error);
}

std::unique_ptr<HeadlessGLContext> HeadlessGLContext::CreateSibling(std::string* error) const {
  std::unique_ptr<Backend> backend = backend_->CreateSibling(error);
  if (!backend) return nullptr;
  return Finish(std::move(backend), error);
}

std::unique_ptr<HeadlessGLContext> HeadlessGLContext::Finish(std::unique_ptr<Backend> backend,
                                                             std::string* error) {
  // Core profiles hide the extension string GLEW's default path relies on.
  glewExperimental = GL_TRUE;
  const GLenum glew = glewInit();
#if !defined(_WIN32)
  // GLEW 2.2 looks for a GLX display last, after it has loaded every core
  // entry point; with EGL there is none, so error 4 still means "loaded".
  const bool loaded = glew == GLEW_OK || glew == GLEW_ERROR_NO_GLX_DISPLAY;
#else
  const bool loaded = glew == GLEW_OK;
#endif
  if (!loaded) {
    SetError(error, std::string("glewInit failed: ") +
                        reinterpret_cast<const char*>(glewGetErrorString(glew)));
    return nullptr;
  }
  // glewInit probes with calls that may leave an error behind; the host's
  // later error checks must start clean.
  while (glGetError() != GL_NO_ERROR) {
  }

  std::unique_ptr<HeadlessGLContext> result(new HeadlessGLContext(std::move(backend)));
  result->version_ = GLText(GL_VERSION);
  result->renderer_ = GLText(GL_RENDERER);
  GLint major = 0, minor = 0, profile = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  result->major_ = major;
  result->minor_ = minor;
  result->core_ = (profile & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
  if (major < 4 || (major == 4 && minor < 1) || !result->core_) {
    SetError(error, "need an OpenGL 4.1 core context, got \"" + result->version_ + "\"");
    return nullptr;
  }
  return result;
}

bool HeadlessGLContext::MakeCurrent() { return backend_->MakeCurrent(); }
void HeadlessGLContext::ReleaseCurrent() { backend_->ReleaseCurrent(); }
bool HeadlessGLContext::IsCurrent() const { return backend_->IsCurrent(); }
void* HeadlessGLContext::nativeContext() const { return backend_->context(); }
void* HeadlessGLContext::nativeDisplay() const { return backend_->display(); }

}  // namespace qor::host
