// A pass program: a kit shader plus the locations of the uniforms its pass
// sets, looked up once after the build so frames never search by name.
#pragma once

#include <array>
#include <initializer_list>
#include <string>

#include "kit/shader.h"

namespace qor {

class PassProgram {
 public:
  static constexpr size_t kMaxUniforms = 24;

  // Builds from a vertex and a fragment source and records the location of
  // each named uniform, in order; index i of the list is location slot i.
  bool Build(const std::string& vertex, const std::string& fragment, std::initializer_list<const char*> uniforms);
  void Release();
  bool IsReady() const { return shader_.IsReady(); }
  GLuint Id() const { return shader_.GetGLID(); }
  GLint operator[](size_t slot) const { return slot < kMaxUniforms ? locations_[slot] : -1; }
  ffglex::Shader& Shader() { return shader_; }

 private:
  ffglex::Shader shader_;
  std::array<GLint, kMaxUniforms> locations_{};
};

}  // namespace qor
