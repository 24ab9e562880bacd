// A pass program: a kit shader plus the locations of the uniforms its pass
// sets, looked up once after the build so frames never search by name. Its
// samplers are fixed to their texture units at the build, since the units
// a pass binds never change.
#pragma once

#include <array>
#include <initializer_list>
#include <string>

#include "kit/shader.h"

namespace qor {

// A sampler uniform and the texture unit it reads.
struct SamplerUnit {
  const char* name;
  GLuint unit;
};

class PassProgram {
 public:
  static constexpr size_t kMaxUniforms = 24;

  // Builds from a vertex and a fragment source, records the location of
  // each named uniform, in order (index i of the list is location slot i),
  // and points each sampler at its unit. `name` is the program's readable
  // name for a failure in the host's log ("debris render").
  bool Build(const char* name, const std::string& vertex, const std::string& fragment, std::initializer_list<const char*> uniforms,
             std::initializer_list<SamplerUnit> samplers = {});
  void Release();
  bool IsReady() const { return shader_.IsReady(); }
  GLuint Id() const { return shader_.GetGLID(); }
  GLint operator[](size_t slot) const { return slot < kMaxUniforms ? locations_[slot] : -1; }
  ffglex::Shader& Shader() { return shader_; }

 private:
  ffglex::Shader shader_;
  std::array<GLint, kMaxUniforms> locations_{};
};

// Points the named samplers of a linked program at their units (those the
// program does not use are skipped).
void AssignSamplerUnits(GLuint program, std::initializer_list<SamplerUnit> samplers);

}  // namespace qor
