// Where qor_render looks for the plug-in module when --plugin is not given:
// the installed layout first (bin/ beside lib/ffgl/), then the build tree.
#pragma once

#include <string>

namespace qor::host {

// The first candidate module that exists, else the first candidate (so the
// load error names the path a user would expect).
std::string DefaultPluginPath();

}  // namespace qor::host
