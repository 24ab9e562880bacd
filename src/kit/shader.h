// GL programs built from vertex, optional geometry and fragment sources.
// Identical sources on one GL context share one program, reference counted.
#pragma once

#include <string>

#include "kit/gl.h"

namespace ffglex {

class Shader {
 public:
  Shader() = default;
  ~Shader();  // frees nothing: GL objects go only through FreeGLResources
  Shader(const Shader&) = delete;
  Shader& operator=(const Shader&) = delete;

  // Compiles and links; on failure logs one line per failing stage and
  // returns false with nothing left behind. Replaces a program held before.
  bool Compile(const std::string& vertexSource, const std::string& fragmentSource);
  bool Compile(const std::string& vertexSource, const std::string& geometrySource,
               const std::string& fragmentSource);
  void FreeGLResources();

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
  GLuint program_ = 0;
  void* context_ = nullptr;
};

// Number of distinct programs alive in the process-wide cache (for tests).
size_t ProgramCacheSize();

}  // namespace ffglex
