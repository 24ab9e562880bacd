// Loading a plug-in library by path: dlopen on Linux, LoadLibraryW on
// Windows, then its exports looked up by their undecorated names.
#include "ffgl_host/plugin_module.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace qor::host {
namespace {

#if defined(_WIN32)
std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
  return wide;
}

void* OpenLibrary(const std::string& path, std::string* error) {
  HMODULE module = LoadLibraryW(Widen(path).c_str());
  if (!module && error) {
    *error = "LoadLibrary(" + path + ") failed with error " + std::to_string(GetLastError());
  }
  return module;
}
void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
#else
void* OpenLibrary(const std::string& path, std::string* error) {
  // RTLD_LOCAL: two plug-ins built from the same kit must not bind to each
  // other's symbols, as they would not in a real host either.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library && error) {
    const char* why = dlerror();
    *error = "dlopen failed: " + std::string(why ? why : path);
  }
  return library;
}
void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }
void CloseLibrary(void* library) { dlclose(library); }
#endif

}  // namespace

void PrintPluginLogLine(const char* line) {
  std::fprintf(stderr, "plug-in log: %s\n", line != nullptr ? line : "");
  std::fflush(stderr);
}

std::unique_ptr<PluginModule> PluginModule::Load(const std::string& path, std::string* error) {
  if (path.empty()) {
    if (error) *error = "no plug-in path given";
    return nullptr;
  }
  void* library = OpenLibrary(path, error);
  if (!library) return nullptr;
  std::unique_ptr<PluginModule> module(new PluginModule());
  module->path_ = path;
  module->library_ = library;
  module->plugMain_ = reinterpret_cast<PlugMainFn>(FindSymbol(library, "plugMain"));
  module->setLogCallback_ =
      reinterpret_cast<SetLogCallbackFn>(FindSymbol(library, "SetLogCallback"));
  if (!module->plugMain_) {
    if (error) *error = path + " does not export plugMain";
    return nullptr;
  }
  module->SetLogCallback(&PrintPluginLogLine);
  return module;
}

PluginModule::~PluginModule() {
  // A host de-initialises a plug-in before unloading it, so the plug-in can
  // free what it made for calls without an instance (a parameter question
  // alone makes its prototype); once unloaded, that memory is lost.
  if (plugMain_) plugMain_(ffgl::kDeinitialise, ffgl::MixedUInt(0), nullptr);
  if (library_) CloseLibrary(library_);
}

FFMixed PluginModule::Call(uint32_t functionCode, FFMixed input, void* instance) const {
  return plugMain_(functionCode, input, instance);
}

bool PluginModule::SetLogCallback(HostLogFn log) const {
  if (!setLogCallback_) return false;
  setLogCallback_(log);
  return true;
}

}  // namespace qor::host
