// Numbered file-name patterns for image sequences (see frame_pattern.h).
#include "media/frame_pattern.h"

#include <cctype>

namespace qor::host {

std::string FramePattern::Name(long long number) const {
  std::string digitsText = std::to_string(number < 0 ? -number : number);
  while (static_cast<int>(digitsText.size()) < digits) digitsText.insert(0, "0");
  return prefix + (number < 0 ? "-" : "") + digitsText + suffix;
}

bool ParseFramePattern(const std::string& path, FramePattern* pattern, std::string* error) {
  if (error) error->clear();
  FramePattern result;
  bool found = false;
  std::string* text = &result.prefix;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      *text += path[i];
      continue;
    }
    if (i + 1 < path.size() && path[i + 1] == '%') {
      *text += '%';
      ++i;
      continue;
    }
    // %d or %0Nd
    size_t j = i + 1;
    int digits = 0;
    if (j < path.size() && path[j] == '0') {
      ++j;
      if (j >= path.size() || !std::isdigit(static_cast<unsigned char>(path[j])) ||
          path[j] == '0') {
        if (error) *error = "a frame number is written %d or %0Nd, as in shot_%04d.png";
        return false;
      }
      digits = path[j] - '0';
      ++j;
    }
    if (j >= path.size() || path[j] != 'd') {
      if (error) *error = "a frame number is written %d or %0Nd, as in shot_%04d.png";
      return false;
    }
    if (found) {
      if (error) *error = "only one frame number (%d) may appear in " + path;
      return false;
    }
    found = true;
    result.digits = digits;
    text = &result.suffix;
    i = j;
  }
  if (!found) {
    if (error && path.find('%') != std::string::npos) {
      *error = "no frame number (%d) in " + path;
    }
    return false;
  }
  if (pattern) *pattern = result;
  return true;
}

}  // namespace qor::host
