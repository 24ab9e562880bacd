// Operating-system layer of the kit (see platform.h).
#include "kit/platform.h"

#include <chrono>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace qor::platform {

#if defined(_WIN32)

void* CurrentGLContext() { return reinterpret_cast<void*>(wglGetCurrentContext()); }

void DebuggerOutput(const char* line) {
  if (line == nullptr) return;
  OutputDebugStringA(line);
  OutputDebugStringA("\n");
}

bool EnvironmentVariableExists(const char* name) {
  // An existing but empty variable still needs one character for its terminator.
  return name != nullptr && GetEnvironmentVariableA(name, nullptr, 0) > 0;
}

#else

namespace {
using GetContextFn = void* (*)();
// Looked up at run time so the module works under an EGL host and a GLX
// host alike, without linking either library itself.
GetContextFn LookupGetContext(const char* symbol) {
  return reinterpret_cast<GetContextFn>(dlsym(RTLD_DEFAULT, symbol));
}
}  // namespace

void* CurrentGLContext() {
  static GetContextFn egl = LookupGetContext("eglGetCurrentContext");
  static GetContextFn glx = LookupGetContext("glXGetCurrentContext");
  if (egl != nullptr) {
    if (void* ctx = egl()) return ctx;
  }
  if (glx != nullptr) return glx();
  return nullptr;
}

void DebuggerOutput(const char*) {}

bool EnvironmentVariableExists(const char* name) { return name != nullptr && std::getenv(name) != nullptr; }

#endif

int64_t MonotonicNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace qor::platform
