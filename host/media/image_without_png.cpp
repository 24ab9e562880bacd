// PNG input and output for builds that have no libpng (a cross build without
// a Windows libpng): every call fails with a message, nothing else changes.
#include "media/image.h"

namespace qor::host {
namespace {

bool NoPng(std::string* error) {
  if (error) *error = "this build of the host has no PNG support (libpng was not found)";
  return false;
}

}  // namespace

bool WritePng(const std::string&, const Image&, std::string* error, int) { return NoPng(error); }
bool WritePngOverCheckerboard(const std::string&, const Image&, std::string* error) {
  return NoPng(error);
}
bool ReadPng(const std::string&, Image*, std::string* error) { return NoPng(error); }

}  // namespace qor::host
