// The operating-system side of the performance log: the user's documents
// folder, environment values, and file access by UTF-8 path.
#pragma once

#include <cstdio>
#include <string>

namespace qor::diagnostics {

#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// The user's documents folder (UTF-8, no trailing separator), empty when it
// cannot be found. Windows: the shell's Documents folder, through
// SHGetFolderPathW loaded from shell32 at run time. Elsewhere:
// XDG_DOCUMENTS_DIR, else the entry in user-dirs.dirs, else $HOME/Documents.
std::string DocumentsFolder();

// The value of an environment variable as UTF-8; false when it is unset or
// empty (an empty value names no folder).
bool EnvironmentValue(const char* name, std::string* value);

// True when the file system knows the path (file or folder).
bool PathExists(const std::string& path);

// Opens the file for appending without newline translation; null on failure.
std::FILE* OpenForAppend(const std::string& path);

#if !defined(_WIN32)
// The documents folder named by the text of a user-dirs.dirs file: the last
// XDG_DOCUMENTS_DIR line, "$HOME/..." or absolute; empty when there is none
// or it cannot be resolved.
std::string DocumentsFolderFromUserDirs(const std::string& fileText, const std::string& home);
#endif

}  // namespace qor::diagnostics
