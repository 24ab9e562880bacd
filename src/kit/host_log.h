// The host's log function (stored by SetLogCallback) and the one kind of line
// the plug-in sends through it: a program that failed to build, which a VJ
// would otherwise never see.
#pragma once

#include <string>

#include "kit/ffgl_abi.h"

namespace ffglkit {

// The last function the host gave wins; null stops logging.
void StoreLogCallback(HostLogFn log);

// Hands one line to the host's log function, if there is one. The text
// stays valid for the whole call; hosts copy what they keep.
void LogToHost(const char* line);

// The line for a program that did not build, e.g.
//   Qor GridSkin: program "debris render" failed to compile (fragment shader): 0:12(3): error: ...
// `failure` says what failed ("compile (fragment shader)", "link");
// the driver's log is cut to its first error line.
std::string ProgramFailureLine(const char* program, const char* failure, const std::string& driverLog);

// The same for a program the effect can do without (it goes on through a
// fallback), so that a VJ does not take a working effect for a broken one:
//   Qor GridSkin: optional program "debris binning" could not compile (fragment shader), the effect goes on
//   without it: 0:12(3): error: ...
std::string OptionalProgramFailureLine(const char* program, const char* failure, const std::string& driverLog);

// The first line of a driver's build log that reports an error (the first
// non-blank line when none says "error"), trimmed and at most a few hundred
// characters.
std::string FirstErrorLine(const std::string& driverLog);

}  // namespace ffglkit
