// Assembly of the debris program texts (see debris_programs.h).
#include "debris/debris_programs.h"

#include "shader_sources.h"

namespace qor::debris {
namespace {

std::string Assemble(const char* body, const char* define, std::initializer_list<const char*> chunks) {
  std::string text = body;
  const size_t lineEnd = text.find('\n');
  std::string inserted;
  if (define != nullptr) inserted += std::string("#define ") + define + "\n";
  for (const char* chunk : chunks) inserted += chunk;
  text.insert(lineEnd == std::string::npos ? text.size() : lineEnd + 1, inserted);
  return text;
}

}  // namespace

std::string DebrisFragmentText(DebrisProgram program) {
  namespace shaders = qor::shaders;
  switch (program) {
    case DebrisProgram::kSimulate:
      return Assemble(shaders::kDebrisSimulate, nullptr, {shaders::kDebrisHash});
    case DebrisProgram::kSimulateAllStages:
      return Assemble(shaders::kDebrisSimulate, "FX_DEBRIS_ALL_STAGES", {shaders::kDebrisHash});
    case DebrisProgram::kAtlas:
      return Assemble(shaders::kDebrisAtlas, nullptr, {});
    case DebrisProgram::kRender:
      return Assemble(shaders::kDebrisRender, nullptr, {shaders::kDebrisHash, shaders::kDebrisProjection});
    case DebrisProgram::kRenderBinned:
      return Assemble(shaders::kDebrisRender, "FX_DEBRIS_BINNED", {shaders::kDebrisHash, shaders::kDebrisProjection});
    case DebrisProgram::kBin:
      return Assemble(shaders::kDebrisBin, nullptr, {shaders::kDebrisProjection});
  }
  return std::string();
}

}  // namespace qor::debris
