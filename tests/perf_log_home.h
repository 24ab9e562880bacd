// Test fixture part shared by the performance-log suites: a temporary home
// for the four candidate folders, with the environment pointing into it and
// the process-wide scan forgotten before and after.
#pragma once

#include <filesystem>
#include <string>

#include "diagnostics/perf_log_scan.h"
#include "scoped_environment.h"

namespace qortest {

class PerfLogHome {
 public:
  PerfLogHome() : root_(temp_.path()) {
    env_.Set("HOME", (root_ / "home").string());
    env_.Unset("XDG_DOCUMENTS_DIR");
    env_.Unset("XDG_CONFIG_HOME");
    env_.Set("OneDrive", (root_ / "onedrive").string());
    env_.Set("USERPROFILE", (root_ / "user").string());
    env_.Set("PUBLIC", (root_ / "public").string());
    env_.Unset("FX_PERF");
    qor::diagnostics::ResetPerfLogScan();
  }
  ~PerfLogHome() { qor::diagnostics::ResetPerfLogScan(); }

  // The candidates in order: documents, OneDrive, USERPROFILE, PUBLIC.
  std::filesystem::path Candidate(int i) const {
    static const char* const kRoots[] = {"home", "onedrive", "user", "public"};
    return root_ / kRoots[i] / "Documents/QorFX";
  }
  // As the scan names it: with a trailing separator.
  std::string CandidateFolder(int i) const { return Candidate(i).string() + "/"; }
  void MakeCandidates() const {
    for (int i = 0; i < 4; ++i) std::filesystem::create_directories(Candidate(i));
  }
  void PutMarker(int i) const { WriteTextFile(Candidate(i) / "perf_on", ""); }
  const std::filesystem::path& root() const { return root_; }
  ScopedEnvironment& env() { return env_; }

 private:
  TemporaryFolder temp_;
  ScopedEnvironment env_;
  std::filesystem::path root_;
};

}  // namespace qortest
