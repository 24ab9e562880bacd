// GL programs built from vertex, optional geometry and fragment sources.
// Identical sources on one GL context share one program, reference counted.
#pragma once

#include <initializer_list>
#include <string>

#include "kit/gl.h"

namespace ffglex {

class Shader {
 public:
  Shader() = default;
  ~Shader();  // frees nothing: GL objects go only through FreeGLResources
  Shader(const Shader&) = delete;
  Shader& operator=(const Shader&) = delete;

  // Compiles and links; replaces a program held before. On failure returns
  // false with nothing left behind and reports it once: the driver's log as
  // one line on standard output and the debugger output, and a line naming
  // the program (a readable name such as "debris render") and the driver's
  // first error in the host's log.
  bool Compile(const char* name, const std::string& vertexSource, const std::string& fragmentSource);
  bool Compile(const char* name, const std::string& vertexSource, const std::string& geometrySource,
               const std::string& fragmentSource);
  void FreeGLResources();
  // A program the effect can do without: its failure's line in the host's
  // log says the effect goes on without it. Kept across builds.
  void SetOptional(bool optional) { optional_ = optional; }

  GLuint GetGLID() const { return program_; }
  bool IsReady() const { return program_ != 0; }

  // Set-up time lookups; frames use the locations they cached.
  GLint FindUniform(const char* name) const;
  void Set(const char* name, float v) const;
  void Set(const char* name, float x, float y) const;
  void Set(const char* name, float x, float y, float z) const;
  void Set(const char* name, float x, float y, float z, float w) const;
  void Set(const char* name, int v) const;

 private:
  // The cache lookup or build; a failure leaves its host-log line.
  bool CompileLocked(const char* name, const std::string& vs, const std::string& gs, const std::string& fs,
                     std::string* hostLine);

  GLuint program_ = 0;
  void* context_ = nullptr;
  bool optional_ = false;
};

// Number of distinct programs alive in the process-wide cache (for tests).
size_t ProgramCacheSize();

// For tests only, and out of a host's reach (the module exports plugMain and
// SetLogCallback alone): from now on every build of the program with this
// name gets a fragment text that fails to compile or, with kLink, compiles
// but fails to link. Its builds are counted. A null name ends it.
enum class TestBreak { kCompile, kLink };
void BreakProgramForTests(const char* name, TestBreak how = TestBreak::kCompile);
// The same for several programs at once; an empty list ends it.
void BreakProgramsForTests(std::initializer_list<const char*> names, TestBreak how = TestBreak::kCompile);
// Builds of the broken programs since the last call of either.
int BrokenProgramBuildsForTests();

}  // namespace ffglex
