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
