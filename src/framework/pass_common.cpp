// Helpers shared by the framework's components.
#include "framework/pass_common.h"

#include "framework/pass_uniforms.h"
#include "shader_sources.h"

namespace qor::framework {

using namespace qor::slots;

bool BuildPass(qor::PassProgram& program, const std::string& fragment, std::initializer_list<const char*> uniforms) {
  return program.Build(qor::shaders::kPassVertex, fragment, uniforms);
}

std::string WithDefine(const char* text, const char* name) {
  std::string out = text;
  const size_t lineEnd = out.find('\n');
  out.insert(lineEnd == std::string::npos ? out.size() : lineEnd + 1, std::string("#define ") + name + "\n");
  return out;
}

bool ClearTarget(const ffglex::RenderTarget& target) {
  if (!target.HasFramebuffer()) return false;
  ffglex::ScopedFBOBinding binding(target.GetFBOHandle());
  ffglex::ClearRenderTarget(target);
  return true;
}

namespace {

void SetSamplerUnit(GLuint program, const char* name, GLint unit) {
  const GLint location = glGetUniformLocation(program, name);
  if (location >= 0) glUniform1i(location, unit);
}

}  // namespace

void AssignEffectSamplerUnits(GLuint program) {
  ffglex::ScopedShaderBinding binding(program);
  SetSamplerUnit(program, "inputTexture", kUnitInput);
  SetSamplerUnit(program, "maskField", kUnitMaskField);
  SetSamplerUnit(program, "motionField", kUnitMotionField);
  SetSamplerUnit(program, "preTex", kUnitPre);
  SetSamplerUnit(program, "physField", kUnitPhysField);
  SetSamplerUnit(program, "revealField", kUnitReveal);
  SetSamplerUnit(program, "stateTex", kUnitState);
  SetSamplerUnit(program, "echoTex0", kUnitEcho0 + 0);
  SetSamplerUnit(program, "echoTex1", kUnitEcho0 + 1);
  SetSamplerUnit(program, "echoTex2", kUnitEcho0 + 2);
  SetSamplerUnit(program, "echoTex3", kUnitEcho0 + 3);
  SetSamplerUnit(program, "inertiaField", kUnitInertia);
}

void BindAnalysisUnits(ffglex::ScopedTextureUnits& units, const FrameInputs& in, GLuint preTexture,
                       GLuint stateTexture) {
  units.Bind(kUnitInput, in.inputTexture);
  units.Bind(kUnitMaskField, in.fields.maskField);
  if (in.fields.motionAnalysis) units.Bind(kUnitMotionField, in.fields.motionField);
  if (preTexture != 0) units.Bind(kUnitPre, preTexture);
  units.Bind(kUnitPhysField, in.fields.physField);
  if (stateTexture != 0) units.Bind(kUnitState, stateTexture);
}

}  // namespace qor::framework
