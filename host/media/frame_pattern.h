// Numbered file names such as shot_%04d.png, the printf-style patterns
// ffmpeg uses for image sequences, parsed without ever calling printf on
// text a user typed.
#pragma once

#include <string>

namespace qor::host {

struct FramePattern {
  std::string prefix;  // text before the number, "%%" already turned into "%"
  int digits = 0;      // zero-padded width; 0 for plain %d
  std::string suffix;  // text after the number

  std::string Name(long long number) const;
};

// True when path holds exactly one %d or %0Nd (N from 1 to 9) and no other
// '%' but "%%". A path without any '%' is no pattern: false with *error empty.
bool ParseFramePattern(const std::string& path, FramePattern* pattern, std::string* error);

}  // namespace qor::host
