// File-system helpers for qor_render, POSIX calls on Linux and their C run
// time or Win32 equivalents on Windows.
#include "media/file_system.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace qor::host {
namespace {

bool IsSeparator(char c) {
#if defined(_WIN32)
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

int MakeOneFolder(const std::string& path) {
#if defined(_WIN32)
  return _mkdir(path.c_str());
#else
  return mkdir(path.c_str(), 0755);
#endif
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == S_IFREG;
}

bool FolderExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == S_IFDIR;
}

bool FileReadable(const std::string& path) {
  if (!FileExists(path)) return false;
#if defined(_WIN32)
  return _access(path.c_str(), 4) == 0;
#else
  return access(path.c_str(), R_OK) == 0;
#endif
}

bool MakeFolders(const std::string& path, std::string* error) {
  if (path.empty() || FolderExists(path)) return true;
  // Each prefix that ends before a separator, then the whole path.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    const std::string part = path.substr(0, i);
    if (FolderExists(part)) continue;
#if defined(_WIN32)
    // "C:" is a drive, not a folder to make.
    if (part.size() == 2 && part[1] == ':') continue;
#endif
    if (FileExists(part)) {
      if (error) *error = "cannot make folder " + part + ": a file of that name is in the way";
      return false;
    }
    if (MakeOneFolder(part) != 0 && !FolderExists(part)) {
      if (error) *error = "cannot make folder " + part + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && IsSeparator(path[end - 1])) --end;  // "out/" names the folder out
  size_t slash = std::string::npos;
  for (size_t i = end; i > 0; --i) {
    if (IsSeparator(path[i - 1])) {
      slash = i - 1;
      break;
    }
  }
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t end = path.size();
  while (end > 1 && IsSeparator(path[end - 1])) --end;
  size_t start = end;
  while (start > 0 && !IsSeparator(path[start - 1])) --start;
  return path.substr(start, end - start);
}

std::string ExtensionOf(const std::string& path) {
  const std::string name = NameOf(path);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return std::string();
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

std::string TemporarySibling(const std::string& finalPath, const std::string& ext) {
  std::string folder = FolderOf(finalPath);
  std::string name = "." + NameOf(finalPath) + ".qor-part-" + std::to_string(ProcessId());
  if (!ext.empty()) name += "." + ext;
  return folder + "/" + name;
}

bool MoveInto(const std::string& from, const std::string& to, std::string* error) {
#if defined(_WIN32)
  // rename() on Windows refuses to replace an existing file.
  const bool moved = MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  if (!moved && error) {
    *error = "cannot move " + from + " to " + to + " (error " + std::to_string(GetLastError()) +
             ")";
  }
  return moved;
#else
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  if (error) *error = "cannot move " + from + " to " + to + ": " + std::strerror(errno);
  return false;
#endif
}

void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

void RemoveEmptyFolder(const std::string& path) {
#if defined(_WIN32)
  _rmdir(path.c_str());
#else
  rmdir(path.c_str());
#endif
}

bool SameFile(const std::string& a, const std::string& b) {
#if defined(_WIN32)
  char fullA[MAX_PATH] = {}, fullB[MAX_PATH] = {};
  if (!FileExists(a) || !FileExists(b) || !_fullpath(fullA, a.c_str(), MAX_PATH) ||
      !_fullpath(fullB, b.c_str(), MAX_PATH)) {
    return false;
  }
  return _stricmp(fullA, fullB) == 0;
#else
  struct stat infoA, infoB;
  return stat(a.c_str(), &infoA) == 0 && stat(b.c_str(), &infoB) == 0 &&
         infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
#endif
}

int ProcessId() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

}  // namespace qor::host
