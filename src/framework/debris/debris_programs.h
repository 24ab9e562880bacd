// The fragment texts of the debris programs: each pass's own .glsl text with
// its variant switch and the shared chunks (hash, projection, phase)
// inserted after the version line, in that order.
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
  kBackdrop,           // the effect image, composited, where no piece reaches
  kBackdropTexels,     // the same when the effect image has the viewport's size
  kPieceFrames,        // the render text's per-piece values, one texel row each, for the binned render
};

// What a binned render is built for: a material's shape, whether its clouds
// glow (at least half emissive, so never lit) and whether it snaps pieces to
// a grid or makes them flutter; and whether its tiles lie wholly above the
// contact-shadow band.
struct BinnedRenderKind {
  int shape = 0;
  bool glowingClouds = false;
  bool snaps = false;
  bool flutters = false;
  bool aboveFloor = false;
};

// `binned` is used by kRenderBinned only.
std::string DebrisFragmentText(DebrisProgram program, const BinnedRenderKind& binned = {});

// The vertex stage of the binning pass: one quad per piece over the tiles it
// can touch.
std::string DebrisBinVertexText();

// A program's readable name, for a failed build in the host's log.
const char* DebrisProgramName(DebrisProgram program, const BinnedRenderKind& binned = {});

}  // namespace qor::debris
