// Builds the effect's program texts (main, and pre and state when enabled)
// from its one source, in one fixed order.
#pragma once

#include <string>

namespace qor::assembly {

struct Switches {
  bool genericInertia = true;
  bool make3D = false;
  bool motionReveal = true;
  bool brand = false;
};

// Generic inertia is on unless the source mentions "bodyVel" or "inertia"
// anywhere (comments included): such an effect reads the body itself.
bool GenericInertiaFor(const std::string& effectSource);

// Whether the library's relighting is gated by the effect's "Volume_3D"
// alone: the source calls vol3D or vol3DPM at least once, every call
// passes `Volume_3D` as its amount, and the word appears nowhere else (a
// parameter, local or macro of that name would pass another value on).
// Then, whenever the host's parameter is at most 0.001, every call returns
// its colour unchanged and the main program may run without the relighting
// (kSkipRelighting).
bool RelightingGatedByVolume3D(const std::string& effectSource);

// Blocks of the main program that every pixel skips while a parameter is
// off. A software rasteriser pays for a branch its pixels all skip, so
// frames with the parameter off may run a variant with the block compiled
// out: the same text behind one more switch per block.
enum MainSkip : unsigned {
  kSkipRelighting = 1u,  // FX_VOL3D_SKIP: vol3D and vol3DPM return their colour ("Volume_3D" <= 0.001)
  kSkipInertia = 2u,     // FX_INERTIA_SKIP: no generic inertia ("Inertia" not above 0)
};
constexpr unsigned kMainSkipAll = kSkipRelighting | kSkipInertia;
std::string MainProgramVariantText(const std::string& mainText, unsigned skips);

// The defines header of the main program.
std::string MainDefinesHeader(const Switches& switches);

// Main program text: defines header, safe-math wrappers, then the common
// library, the rewritten effect source and the main wrapper, substituted.
std::string BuildMainProgramText(const std::string& effectSource, const Switches& switches);

// Pre and state program texts: their header, safe-math wrappers, then the
// library, the effect source with its main renamed out of the way and the
// variant's main line, substituted.
std::string BuildPreProgramText(const std::string& effectSource);
std::string BuildStateProgramText(const std::string& effectSource);

}  // namespace qor::assembly
