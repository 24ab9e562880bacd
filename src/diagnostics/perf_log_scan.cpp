// Process-wide folder list and switch scan of the performance log (see
// perf_log_scan.h). Used from the host's GL thread only, so not locked.
#include "diagnostics/perf_log_scan.h"

#include <initializer_list>

#include "diagnostics/user_folders.h"
#include "kit/platform.h"

namespace qor::diagnostics {
namespace {

struct ScanState {
  bool documentsLooked = false;
  std::string documents;
  std::vector<std::string> candidates;
  double nextScan = 0.0;
  PerfScanResult result;
  std::string markerPath;  // reused, so a scan does not allocate once warmed up
};

ScanState& State() {
  static ScanState state;
  return state;
}

std::string Joined(const std::string& root, std::initializer_list<const char*> parts) {
  std::string folder = root;
  for (const char* part : parts) {
    folder += kPathSeparator;
    folder += part;
  }
  folder += kPathSeparator;
  return folder;
}

// Built while empty; the documents lookup itself is made once per process.
const std::vector<std::string>& Candidates(ScanState& state) {
  if (!state.candidates.empty()) return state.candidates;
  if (!state.documentsLooked) {
    state.documents = DocumentsFolder();
    state.documentsLooked = true;
  }
  PerfFolderSources sources;
  sources.documents = state.documents;
  EnvironmentValue("OneDrive", &sources.oneDrive);
  EnvironmentValue("USERPROFILE", &sources.userProfile);
  EnvironmentValue("PUBLIC", &sources.publicRoot);
  state.candidates = PerfCandidateFolders(sources);
  return state.candidates;
}

void Scan(ScanState& state) {
  PerfScanResult& result = state.result;
  // Present with any value, even an empty one, counts as on.
  const bool requested = platform::EnvironmentVariableExists("FX_PERF");
  result.logEnabled = requested;
  result.folder.clear();
  const std::vector<std::string>& candidates = Candidates(state);
  for (const std::string& folder : candidates) {
    state.markerPath.assign(folder).append("perf_on");
    if (PathExists(state.markerPath)) {
      result.folder.assign(folder);
      result.logEnabled = true;
      return;
    }
  }
  if (requested && !candidates.empty()) result.folder.assign(candidates.front());
}

}  // namespace

std::vector<std::string> PerfCandidateFolders(const PerfFolderSources& sources) {
  std::vector<std::string> folders;
  if (!sources.documents.empty()) folders.push_back(Joined(sources.documents, {"QorFX"}));
  for (const std::string* root : {&sources.oneDrive, &sources.userProfile, &sources.publicRoot}) {
    if (!root->empty()) folders.push_back(Joined(*root, {"Documents", "QorFX"}));
  }
  return folders;
}

const PerfScanResult& PerfLogScan(double now) {
  ScanState& state = State();
  if (now >= state.nextScan || state.nextScan > now + 10.0) {
    state.nextScan = now + 3.0;
    Scan(state);
  }
  return state.result;
}

void ResetPerfLogScan() { State() = ScanState(); }

}  // namespace qor::diagnostics
