// Documents folder, environment and files by UTF-8 path (see user_folders.h).
#include "diagnostics/user_folders.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <climits>
#else
#include <sys/stat.h>
#endif

namespace qor::diagnostics {

#if defined(_WIN32)

namespace {

// Strict UTF-8 first; bytes that are not UTF-8 are taken in the ANSI code page.
bool ToWide(const std::string& utf8, std::wstring* wide) {
  wide->clear();
  if (utf8.empty()) return true;
  if (utf8.size() > static_cast<size_t>(INT_MAX)) return false;
  const int size = static_cast<int>(utf8.size());
  UINT codePage = CP_UTF8;
  DWORD flags = MB_ERR_INVALID_CHARS;
  int length = MultiByteToWideChar(codePage, flags, utf8.data(), size, nullptr, 0);
  if (length <= 0) {
    codePage = CP_ACP;
    flags = 0;
    length = MultiByteToWideChar(codePage, flags, utf8.data(), size, nullptr, 0);
  }
  if (length <= 0) return false;
  wide->resize(static_cast<size_t>(length));
  return MultiByteToWideChar(codePage, flags, utf8.data(), size, &(*wide)[0], length) == length;
}

// Text that is not valid UTF-16 names no folder we could reach again, so it
// fails rather than being patched with replacement characters.
bool ToUtf8(const wchar_t* wide, int length, std::string* utf8) {
  utf8->clear();
  if (length <= 0) return false;
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  utf8->resize(static_cast<size_t>(size));
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, &(*utf8)[0], size, nullptr, nullptr) ==
         size;
}

using ShellFolderFn = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
constexpr int kPersonalFolder = 0x0005;  // CSIDL_PERSONAL: Documents
constexpr DWORD kCurrentPath = 0;        // SHGFP_TYPE_CURRENT

// shell32 is loaded at run time, once per process, so the module imports
// only the system libraries every host already has.
ShellFolderFn ShellFolderLookup() {
  static const ShellFolderFn lookup = []() -> ShellFolderFn {
    HMODULE shell = LoadLibraryA("shell32.dll");
    if (shell == nullptr) return nullptr;
    return reinterpret_cast<ShellFolderFn>(reinterpret_cast<void (*)()>(GetProcAddress(shell, "SHGetFolderPathW")));
  }();
  return lookup;
}

// Reused so that the periodic marker checks do not allocate.
std::wstring& WideScratch() {
  static std::wstring scratch;
  return scratch;
}

}  // namespace

std::string DocumentsFolder() {
  std::string folder;
  const ShellFolderFn lookup = ShellFolderLookup();
  if (lookup == nullptr) return folder;
  wchar_t path[MAX_PATH + 1] = {};
  if (FAILED(lookup(nullptr, kPersonalFolder, nullptr, kCurrentPath, path))) return folder;
  path[MAX_PATH] = L'\0';
  if (!ToUtf8(path, static_cast<int>(wcslen(path)), &folder)) folder.clear();
  return folder;
}

bool EnvironmentValue(const char* name, std::string* value) {
  value->clear();
  std::wstring wideName;
  if (name == nullptr || !ToWide(name, &wideName) || wideName.empty()) return false;
  DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  // The value can change between the two calls; try again with the new size.
  for (int attempt = 0; attempt < 3 && size > 1; ++attempt) {
    std::wstring wide(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), &wide[0], size);
    if (length == 0) return false;
    if (length < size) return ToUtf8(wide.c_str(), static_cast<int>(length), value);
    size = length;
  }
  return false;
}

bool PathExists(const std::string& path) {
  std::wstring& wide = WideScratch();
  if (!ToWide(path, &wide)) return false;
  struct _stat64 info;
  return _wstat64(wide.c_str(), &info) == 0;
}

std::FILE* OpenForAppend(const std::string& path) {
  std::wstring& wide = WideScratch();
  if (!ToWide(path, &wide)) return nullptr;
  return _wfopen(wide.c_str(), L"ab");
}

#else

namespace {

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// "/a/b//" -> "/a/b"; the root stays "/".
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The start of a small text file; empty when it cannot be read.
std::string ReadSmallFile(const std::string& path) {
  std::string text;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char buffer[4096];
  size_t got = 0;
  while (text.size() < 65536 && (got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, got);
  std::fclose(file);
  return text;
}

}  // namespace

std::string DocumentsFolderFromUserDirs(const std::string& fileText, const std::string& home) {
  static const std::string kKey = "XDG_DOCUMENTS_DIR";
  std::string found;
  size_t lineStart = 0;
  while (lineStart < fileText.size()) {
    size_t lineEnd = fileText.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = fileText.size();
    size_t p = lineStart;
    auto skipBlanks = [&] {
      while (p < lineEnd && (fileText[p] == ' ' || fileText[p] == '\t')) ++p;
    };
    skipBlanks();
    bool valid = fileText.compare(p, kKey.size(), kKey) == 0;
    if (valid) {
      p += kKey.size();
      skipBlanks();
      valid = p < lineEnd && fileText[p] == '=';
    }
    if (valid) {
      ++p;
      skipBlanks();
      valid = p < lineEnd && fileText[p] == '"';
    }
    std::string value;
    if (valid) {
      ++p;
      // "$HOME/..." is relative to the home folder; other values must be absolute.
      if (fileText.compare(p, 5, "$HOME") == 0 &&
          (p + 5 >= lineEnd || fileText[p + 5] == '/' || fileText[p + 5] == '"')) {
        valid = !home.empty();
        value = home;
        p += 5;
      } else {
        valid = p < lineEnd && fileText[p] == '/';
      }
    }
    if (valid) {
      for (; p < lineEnd && fileText[p] != '"'; ++p) {
        if (fileText[p] == '\\' && p + 1 < lineEnd) ++p;
        value += fileText[p];
      }
      found = WithoutTrailingSlashes(value);
    }
    lineStart = lineEnd + 1;
  }
  return found;
}

std::string DocumentsFolder() {
  std::string folder;
  if (EnvironmentValue("XDG_DOCUMENTS_DIR", &folder) && IsAbsolute(folder)) return WithoutTrailingSlashes(folder);
  std::string home;
  const bool haveHome = EnvironmentValue("HOME", &home);
  std::string config;
  if (!EnvironmentValue("XDG_CONFIG_HOME", &config) || !IsAbsolute(config)) {
    config = haveHome ? home + "/.config" : std::string();
  }
  if (!config.empty()) {
    folder = DocumentsFolderFromUserDirs(ReadSmallFile(config + "/user-dirs.dirs"), home);
    if (!folder.empty()) return folder;
  }
  return haveHome ? WithoutTrailingSlashes(home) + "/Documents" : std::string();
}

bool EnvironmentValue(const char* name, std::string* value) {
  value->clear();
  const char* text = name != nullptr ? std::getenv(name) : nullptr;
  if (text == nullptr || text[0] == '\0') return false;
  *value = text;
  return true;
}

bool PathExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::FILE* OpenForAppend(const std::string& path) { return std::fopen(path.c_str(), "ab"); }

#endif

}  // namespace qor::diagnostics
