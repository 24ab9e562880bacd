// The fragment texts of the debris programs: each pass's own .glsl text with
// its variant switch and the shared chunks (hash, projection) inserted after
// the version line, in that order.
#pragma once

#include <string>

namespace qor::debris {

enum class DebrisProgram {
  kSimulate,           // one stage per draw, chosen by `stage`
  kSimulateAllStages,  // all four stages in one draw, four colour outputs
  kAtlas,
  kRender,             // every piece for every pixel
  kRenderBinned,       // only the pieces binned to the pixel's tile, built for one shape (and cloud lighting)
  kBin,
  kPieceFrames,        // the render text's per-piece values, one texel row each, for the binned render
};

// `shape` (0..8) and `glowingClouds` (the material's clouds are at least half
// emissive, so never lit) are used by kRenderBinned only.
std::string DebrisFragmentText(DebrisProgram program, int shape = 0, bool glowingClouds = false);

// The vertex stage of the binning pass: one quad per piece over the tiles it
// can touch.
std::string DebrisBinVertexText();

}  // namespace qor::debris
