// The host's log function and the build-failure line (see host_log.h).
#include "kit/host_log.h"

#include <cctype>
#include <cstring>

#include "kit/registration.h"

namespace ffglkit {
namespace {

// Touched only from the host's GL thread, like the rest of the kit's
// process-wide state.
HostLogFn gLogCallback = nullptr;

// Hosts show log lines in one row; a driver's line past this is noise.
constexpr size_t kMaxErrorLine = 300;

bool MentionsError(const std::string& line) {
  static const char kWord[] = "error";
  for (size_t i = 0; i + 5 <= line.size(); ++i) {
    size_t k = 0;
    while (k < 5 && std::tolower(static_cast<unsigned char>(line[i + k])) == kWord[k]) ++k;
    if (k == 5) return true;
  }
  return false;
}

std::string Trimmed(const std::string& line) {
  size_t begin = 0, end = line.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(line[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(line[end - 1]))) --end;
  return line.substr(begin, end - begin);
}

// The plug-in's name as the host lists it (the information block's name
// field need not end in a zero).
std::string PluginName() {
  const char* field = gPluginRegistration != nullptr ? gPluginRegistration->info.PluginName : nullptr;
  if (field == nullptr) return "plug-in";
  const size_t size = sizeof(gPluginRegistration->info.PluginName);
  const void* zero = std::memchr(field, '\0', size);
  return std::string(field, zero != nullptr ? static_cast<const char*>(zero) - field : size);
}

}  // namespace

void StoreLogCallback(HostLogFn log) { gLogCallback = log; }

void LogToHost(const char* line) {
  if (gLogCallback != nullptr && line != nullptr) gLogCallback(line);
}

std::string FirstErrorLine(const std::string& driverLog) {
  std::string first;
  size_t start = 0;
  while (start <= driverLog.size()) {
    size_t end = driverLog.find_first_of("\r\n", start);
    if (end == std::string::npos) end = driverLog.size();
    const std::string line = Trimmed(driverLog.substr(start, end - start));
    if (!line.empty()) {
      if (MentionsError(line)) {
        first = line;
        break;
      }
      if (first.empty()) first = line;
    }
    start = end + 1;
  }
  if (first.empty()) return "(the driver gave no message)";
  if (first.size() > kMaxErrorLine) first = first.substr(0, kMaxErrorLine) + "...";
  // Control characters (tabs, form feeds) would break the host's one row.
  for (char& c : first) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return first;
}

std::string ProgramFailureLine(const char* program, const char* failure, const std::string& driverLog) {
  return PluginName() + ": program \"" + (program != nullptr ? program : "unnamed") + "\" failed to " +
         (failure != nullptr ? failure : "build") + ": " + FirstErrorLine(driverLog);
}

std::string OptionalProgramFailureLine(const char* program, const char* failure, const std::string& driverLog) {
  return PluginName() + ": optional program \"" + (program != nullptr ? program : "unnamed") + "\" could not " +
         (failure != nullptr ? failure : "build") + ", the effect goes on without it: " + FirstErrorLine(driverLog);
}

}  // namespace ffglkit
