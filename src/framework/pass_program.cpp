// Pass programs (see pass_program.h).
#include "framework/pass_program.h"

namespace qor {

bool PassProgram::Build(const std::string& vertex, const std::string& fragment,
                        std::initializer_list<const char*> uniforms) {
  locations_.fill(-1);
  if (!shader_.Compile(vertex, fragment)) return false;
  size_t slot = 0;
  for (const char* name : uniforms) {
    if (slot >= kMaxUniforms) break;
    locations_[slot++] = shader_.FindUniform(name);
  }
  return true;
}

void PassProgram::Release() {
  shader_.FreeGLResources();
  locations_.fill(-1);
}

}  // namespace qor
