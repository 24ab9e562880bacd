// Pass programs (see pass_program.h).
#include "framework/pass_program.h"

#include "kit/gl_scopes.h"

namespace qor {

bool PassProgram::Build(const char* name, const std::string& vertex, const std::string& fragment,
                        std::initializer_list<const char*> uniforms, std::initializer_list<SamplerUnit> samplers) {
  locations_.fill(-1);
  if (!shader_.Compile(name, vertex, fragment)) return false;
  size_t slot = 0;
  for (const char* uniform : uniforms) {
    if (slot >= kMaxUniforms) break;
    locations_[slot++] = shader_.FindUniform(uniform);
  }
  AssignSamplerUnits(shader_.GetGLID(), samplers);
  return true;
}

void PassProgram::Release() {
  shader_.FreeGLResources();
  locations_.fill(-1);
}

void AssignSamplerUnits(GLuint program, std::initializer_list<SamplerUnit> samplers) {
  if (program == 0 || samplers.size() == 0) return;
  ffglex::ScopedShaderBinding binding(program);
  for (const SamplerUnit& sampler : samplers) {
    const GLint location = glGetUniformLocation(program, sampler.name);
    if (location >= 0) glUniform1i(location, static_cast<GLint>(sampler.unit));
  }
}

}  // namespace qor
