// The default plug-in module of qor_render: found relative to the program's
// own file, so an installed tree works from any prefix and can be moved.
#include "render/plugin_location.h"

#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "media/file_system.h"

namespace qor::host {
namespace {

#if defined(_WIN32)
constexpr const char* kModuleFile = "Qor_GridSkin.dll";
#else
constexpr const char* kModuleFile = "Qor_GridSkin.so";
#endif

std::string ExecutableFolder() {
#if defined(_WIN32)
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string full(path, length);
#else
  // The real file, so a symlink to the program in another bin/ still finds
  // the module installed beside the program itself.
  char path[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string full(path, length > 0 ? static_cast<size_t>(length) : 0);
#endif
  const size_t slash = full.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : full.substr(0, slash);
}

}  // namespace

std::string DefaultPluginPath() {
  const std::string here = ExecutableFolder();
  std::vector<std::string> candidates;
  // Installed: the plug-in folder relative to bin/ (set by the install
  // rules). First, so an installed program never picks up a build tree's
  // module that happens to still exist.
#if defined(QOR_INSTALLED_PLUGIN_FOLDER)
  candidates.push_back(here + "/" + QOR_INSTALLED_PLUGIN_FOLDER + "/" + kModuleFile);
#endif
#if defined(QOR_DEFAULT_PLUGIN_PATH)
  candidates.push_back(QOR_DEFAULT_PLUGIN_PATH);
#endif
  candidates.push_back(here + "/../src/" + kModuleFile);
  candidates.push_back(here + "/" + kModuleFile);
  candidates.push_back(kModuleFile);
  for (const std::string& candidate : candidates) {
    if (FileExists(candidate)) return candidate;
  }
  return candidates.front();
}

}  // namespace qor::host
