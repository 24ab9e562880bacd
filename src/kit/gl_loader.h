// Loads the OpenGL entry points once per process (GLEW).
#pragma once

namespace ffglex {

// Loads on the first call with a current context; a failure is final for the
// life of the process, as a broken loader would fail every later instance.
bool LoadGLEntryPointsOnce();

}  // namespace ffglex
