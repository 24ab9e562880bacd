// Assembly of the debris program texts (see debris_programs.h).
#include "framework/debris/debris_programs.h"

#include <initializer_list>
#include <string>

#include "framework/debris/material_table.h"
#include "shader_sources.h"

namespace qor::debris {
namespace {

std::string Assemble(const char* body, const std::string& defines, std::initializer_list<const char*> chunks) {
  std::string text = body;
  const size_t lineEnd = text.find('\n');
  std::string inserted = defines;
  for (const char* chunk : chunks) inserted += chunk;
  text.insert(lineEnd == std::string::npos ? text.size() : lineEnd + 1, inserted);
  return text;
}

std::string BinnedDefines(const BinnedRenderKind& kind) {
  std::string defines = "#define FX_DEBRIS_BINNED\n#define FX_DEBRIS_SHAPE " + std::to_string(kind.shape) + "\n";
  if (kind.glowingClouds && kind.shape == kCloudShape) defines += "#define FX_DEBRIS_GLOWING_CLOUD\n";
  if (kind.snaps) defines += "#define FX_DEBRIS_SNAP\n";
  if (kind.flutters) defines += "#define FX_DEBRIS_FLUTTER\n";
  if (kind.aboveFloor) defines += "#define FX_DEBRIS_ABOVE_FLOOR\n";
  return defines;
}

}  // namespace

std::string DebrisFragmentText(DebrisProgram program, const BinnedRenderKind& binned) {
  namespace shaders = qor::shaders;
  const std::initializer_list<const char*> kRenderChunks = {shaders::kDebrisHash, shaders::kDebrisProjection,
                                                            shaders::kDebrisPhase};
  switch (program) {
    case DebrisProgram::kSimulate:
      return Assemble(shaders::kDebrisSimulate, "", {shaders::kDebrisHash});
    case DebrisProgram::kSimulateAllStages:
      return Assemble(shaders::kDebrisSimulate, "#define FX_DEBRIS_ALL_STAGES\n", {shaders::kDebrisHash});
    case DebrisProgram::kAtlas:
      return Assemble(shaders::kDebrisAtlas, "", {});
    case DebrisProgram::kRender:
      return Assemble(shaders::kDebrisRender, "", kRenderChunks);
    case DebrisProgram::kRenderBinned:
      return Assemble(shaders::kDebrisRender, BinnedDefines(binned), kRenderChunks);
    case DebrisProgram::kPieceFrames:
      return Assemble(shaders::kDebrisRender, "#define FX_DEBRIS_PIECE_FRAMES\n", kRenderChunks);
    case DebrisProgram::kBackdrop:
      return Assemble(shaders::kDebrisBackdrop, "", {});
    case DebrisProgram::kBackdropTexels:
      return Assemble(shaders::kDebrisBackdrop, "#define FX_BACKDROP_TEXELS\n", {});
    case DebrisProgram::kBin:
      return Assemble(shaders::kDebrisBin, "", {});
  }
  return std::string();
}

std::string DebrisBinVertexText() {
  return Assemble(qor::shaders::kDebrisBinVertex, "", {qor::shaders::kDebrisProjection});
}

const char* DebrisProgramName(DebrisProgram program, const BinnedRenderKind& binned) {
  switch (program) {
    case DebrisProgram::kSimulate: return "debris simulation";
    case DebrisProgram::kSimulateAllStages: return "debris simulation (one draw)";
    case DebrisProgram::kAtlas: return "debris atlas";
    case DebrisProgram::kRender: return "debris render";
    case DebrisProgram::kRenderBinned:
      return binned.aboveFloor ? "debris render (binned, above the floor)" : "debris render (binned)";
    case DebrisProgram::kBin: return "debris binning";
    case DebrisProgram::kBackdrop: return "debris backdrop";
    case DebrisProgram::kBackdropTexels: return "debris backdrop (texels)";
    case DebrisProgram::kPieceFrames: return "debris piece frames";
  }
  return "debris";
}

}  // namespace qor::debris
