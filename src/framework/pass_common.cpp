// Helpers shared by the framework's components.
#include "framework/pass_common.h"

#include "framework/effect_textures.h"
#include "shader_sources.h"

namespace qor::framework {

using namespace qor::effect_textures;

bool BuildPass(qor::PassProgram& program, const char* name, const std::string& fragment) {
  return program.Build(name, qor::shaders::kPassVertex, fragment);
}

std::string WithDefine(const char* text, const char* name) {
  std::string out = text;
  const size_t lineEnd = out.find('\n');
  out.insert(lineEnd == std::string::npos ? out.size() : lineEnd + 1, std::string("#define ") + name + "\n");
  return out;
}

void AssignEffectSamplerUnits(GLuint program) {
  qor::AssignSamplerUnits(program, {{"inputTexture", kUnitInput},
                                    {"maskField", kUnitMaskField},
                                    {"motionField", kUnitMotionField},
                                    {"preTex", kUnitPre},
                                    {"physField", kUnitPhysField},
                                    {"revealField", kUnitReveal},
                                    {"stateTex", kUnitState},
                                    {"echoTex0", kUnitEcho0 + 0},
                                    {"echoTex1", kUnitEcho0 + 1},
                                    {"echoTex2", kUnitEcho0 + 2},
                                    {"echoTex3", kUnitEcho0 + 3},
                                    {"inertiaField", kUnitInertia}});
}

void BindAnalysisUnits(ffglex::ScopedTextureUnits& units, const HostFrame& frame, const PublishedTextures& published,
                       bool memories) {
  units.Bind(kUnitInput, published.input);
  units.Bind(kUnitMaskField, published.maskField);
  if (frame.motionAnalysis) units.Bind(kUnitMotionField, published.motionField);
  if (memories && published.memories.pre != 0) units.Bind(kUnitPre, published.memories.pre);
  units.Bind(kUnitPhysField, published.physField);
  if (memories && published.memories.state != 0) units.Bind(kUnitState, published.memories.state);
}

}  // namespace qor::framework
