// The module's FX_PASS_TIMES line ("passes ms: stab .. debris ..") as the
// benchmark programs read it from captured stderr.
#pragma once

#include <cstring>
#include <sstream>
#include <string>

namespace qorbench {

const char* const kGroupNames[] = {"stab", "fields", "hist", "pre", "state", "main", "blit", "debris"};
constexpr int kGroups = 8;
constexpr int kGroupMain = 5;
constexpr int kGroupDebris = 7;

// Parses the last "passes ms:" line of the text; false when there is none.
inline bool ParsePassLine(const std::string& text, double out[kGroups], int* lineCount) {
  *lineCount = 0;
  std::istringstream lines(text);
  std::string line;
  bool found = false;
  while (std::getline(lines, line)) {
    const size_t at = line.find("passes ms:");
    if (at == std::string::npos) continue;
    ++*lineCount;
    std::istringstream fields(line.substr(at + std::strlen("passes ms:")));
    double values[kGroups] = {};
    bool ok = true;
    for (int g = 0; g < kGroups; ++g) {
      std::string name;
      if (!(fields >> name >> values[g]) || name != kGroupNames[g]) ok = false;
    }
    if (!ok) continue;
    for (int g = 0; g < kGroups; ++g) out[g] = values[g];
    found = true;
  }
  return found;
}

// Whether the last frame call closed a timer window: its line is the last.
inline bool EndsWithPassLine(const std::string& text) {
  if (text.empty() || text.back() != '\n') return false;
  const size_t start = text.rfind('\n', text.size() - 2);
  return text.find("passes ms:", start == std::string::npos ? 0 : start) != std::string::npos;
}

// Lines of text that are not timer lines go back to the real stderr later.
inline std::string OtherLines(const std::string& text) {
  std::istringstream lines(text);
  std::string line, rest;
  while (std::getline(lines, line)) {
    if (line.find("passes ms:") == std::string::npos) rest += line + "\n";
  }
  return rest;
}

}  // namespace qorbench
