// The few file-system operations qor_render needs, on Linux and Windows:
// folders made as `mkdir -p` does, and outputs written under a temporary name
// and moved into place only when complete.
#pragma once

#include <string>

namespace qor::host {

bool FileExists(const std::string& path);    // a regular file
bool FolderExists(const std::string& path);  // a directory
// True when the file exists and this process may read it.
bool FileReadable(const std::string& path);

// Makes the folder and any missing parents; true when it exists afterwards.
// *error names the first part that could not be made and why.
bool MakeFolders(const std::string& path, std::string* error);

// The folder part of a path ("." when there is none) and the last part.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
// The extension of the last part, lower case, without the dot ("" if none).
std::string ExtensionOf(const std::string& path);

// A hidden name beside finalPath for writing before the final rename, unique
// to this process: "dir/.name.qor-part-PID" plus ".ext" when ext is given.
std::string TemporarySibling(const std::string& finalPath, const std::string& ext = "");

// Moves a file or folder to a new name, replacing an existing file there.
bool MoveInto(const std::string& from, const std::string& to, std::string* error);
// Removes a file, or an empty folder; quiet when there is nothing to remove.
void RemoveFile(const std::string& path);
void RemoveEmptyFolder(const std::string& path);

// Whether two paths name one existing file (hard links and different
// spellings included).
bool SameFile(const std::string& a, const std::string& b);

int ProcessId();

}  // namespace qor::host
