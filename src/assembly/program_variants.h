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
// alone: the source calls vol3D or vol3DPM at least once, and every call
// passes `Volume_3D` as its amount. Then, whenever that parameter is at
// most 0.001, every call returns its colour unchanged and the main program
// may run without the relighting (see LeanMainProgramText).
bool RelightingGatedByVolume3D(const std::string& effectSource);

// The main program text with the relighting compiled out: the same text
// behind one more switch, FX_VOL3D_SKIP. A software rasteriser pays for a
// branch its pixels all skip; this variant does not.
std::string LeanMainProgramText(const std::string& mainText);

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
