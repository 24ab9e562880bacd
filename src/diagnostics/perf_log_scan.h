// The performance log's process-wide switch: the candidate folders under the
// user's documents and the scan for FX_PERF and a "perf_on" marker, shared
// by every instance and run at most every 3 seconds.
#pragma once

#include <string>
#include <vector>

namespace qor::diagnostics {

// Where the candidate folders come from; an empty source adds no folder.
struct PerfFolderSources {
  std::string documents;    // the user's documents folder
  std::string oneDrive;     // OneDrive
  std::string userProfile;  // USERPROFILE
  std::string publicRoot;   // PUBLIC
};

// In order: documents + "QorFX", then each of the others + "Documents" +
// "QorFX"; every folder ends in the path separator.
std::vector<std::string> PerfCandidateFolders(const PerfFolderSources& sources);

struct PerfScanResult {
  bool logEnabled = false;
  std::string folder;  // where "perf.log" goes; may be empty
};

// The latest scan, repeated when it is due: at or after the next scan time,
// or when that time lies more than 10 s ahead (a clock that went back).
const PerfScanResult& PerfLogScan(double now);

// For tests: forget the folders, the documents lookup and the last scan, so
// the next scan reads the environment afresh.
void ResetPerfLogScan();

}  // namespace qor::diagnostics
