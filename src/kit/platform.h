// The few operating-system services the kit needs: the current GL context as
// a key, the debugger output, and environment lookups.
#pragma once

#include <cstdint>

namespace qor::platform {

// An opaque value identifying the GL context current on this thread; null
// when none is current. Windows: wglGetCurrentContext. Linux: the current
// EGL context, else the current GLX context.
void* CurrentGLContext();

// Sends one line to the debugger output (OutputDebugStringA on Windows).
// Linux has no debugger channel; the line is dropped there, since every
// caller also prints it to standard output.
void DebuggerOutput(const char* line);

// True when the environment variable exists, even with an empty value.
bool EnvironmentVariableExists(const char* name);

// Nanoseconds of a monotonic clock (from an arbitrary start): setting the
// computer's clock or a time synchronisation does not move it.
int64_t MonotonicNanoseconds();

}  // namespace qor::platform
