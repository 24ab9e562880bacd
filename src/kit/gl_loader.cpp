// GL entry-point loading (see gl_loader.h).
#include "kit/gl_loader.h"

#include "kit/gl.h"

namespace ffglex {
namespace {

enum class LoadState { kNotTried, kLoaded, kFailed };
LoadState gLoadState = LoadState::kNotTried;

bool TryLoad() {
  glewExperimental = GL_TRUE;
  const GLenum result = glewInit();
#if defined(_WIN32)
  const bool loaded = result == GLEW_OK;
#else
  // With an EGL context GLEW looks for a GLX display last, after every core
  // entry point is loaded, and reports GLEW_ERROR_NO_GLX_DISPLAY (4): the
  // entry points it loaded work, so that counts as loaded.
  const bool loaded = result == GLEW_OK || result == 4;
#endif
  // GLEW's extension probing on a core context leaves GL_INVALID_ENUM behind;
  // do not hand that to the host.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  if (!loaded) return false;
  // Every entry point the plug-in calls beyond GL 1.1 must be there.
  return glCreateShader != nullptr && glGenFramebuffers != nullptr && glGenVertexArrays != nullptr &&
         glUniform1f != nullptr && glBlitFramebuffer != nullptr && glGenQueries != nullptr;
}

}  // namespace

bool LoadGLEntryPointsOnce() {
  if (gLoadState == LoadState::kNotTried) gLoadState = TryLoad() ? LoadState::kLoaded : LoadState::kFailed;
  return gLoadState == LoadState::kLoaded;
}

}  // namespace ffglex
