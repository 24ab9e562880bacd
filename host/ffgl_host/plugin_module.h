// A loaded plug-in library and its two entry points, plugMain and
// SetLogCallback, as a host finds them by name.
#pragma once

#include <memory>
#include <string>

#include "kit/ffgl_abi.h"

namespace qor::host {

// The log function a loaded plug-in gets, as VJ hosts hand theirs over at
// load: each line goes to standard error after "plug-in log: ".
void PrintPluginLogLine(const char* line);

class PluginModule {
 public:
  // Loads the library at path, resolves plugMain and hands the plug-in
  // PrintPluginLogLine. Returns null and fills *error (when given) if the
  // library does not load or has no plugMain.
  static std::unique_ptr<PluginModule> Load(const std::string& path, std::string* error);

  // De-initialises the plug-in (code 2) and unloads the library. Every
  // instance made through it must be gone by then.
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  // One call of plugMain; instance is null for the calls that are not
  // per-instance.
  FFMixed Call(uint32_t functionCode, FFMixed input, void* instance) const;

  // Whether the library exports SetLogCallback; every FFGL 2 plug-in should.
  bool hasSetLogCallback() const { return setLogCallback_ != nullptr; }
  // Hands the plug-in a log function; false when the export is missing.
  bool SetLogCallback(HostLogFn log) const;

  const std::string& path() const { return path_; }

 private:
  PluginModule() = default;

  std::string path_;
  void* library_ = nullptr;  // dlopen handle or HMODULE
  PlugMainFn plugMain_ = nullptr;
  SetLogCallbackFn setLogCallback_ = nullptr;
};

}  // namespace qor::host
