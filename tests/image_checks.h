// Checks on pictures read back from frames, shared by the GL tests: no GL,
// only the host's Image.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "media/image.h"

namespace qortest {

// Lines (contract violations, log lines) as one message.
inline std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

inline bool AnyNonFinite(const qor::host::Image& img) {
  return std::any_of(img.rgba.begin(), img.rgba.end(), [](float v) { return !std::isfinite(v); });
}

inline float MaxAbsDifference(const qor::host::Image& a, const qor::host::Image& b) {
  float worst = 0.0f;
  const size_t n = std::min(a.rgba.size(), b.rgba.size());
  for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(a.rgba[i] - b.rgba[i]));
  return a.rgba.size() == b.rgba.size() ? worst : INFINITY;
}

// Pixels where the input is solidly covered (the performer's body).
inline int BodyPixels(const qor::host::Image& input) {
  int n = 0;
  for (int y = 0; y < input.height; ++y) {
    for (int x = 0; x < input.width; ++x) n += input.at(x, y)[3] > 0.9f ? 1 : 0;
  }
  return n;
}

// Where the input is solidly covered the effect covers it too (its coverage
// is at least the input alpha): a cheap sign that a frame drew the whole
// picture at the right size, not a stale or partial one.
inline int UncoveredBodyPixels(const qor::host::Image& out, const qor::host::Image& input) {
  int missing = 0;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      if (input.at(x, y)[3] > 0.9f && out.at(x, y)[3] < 0.8f) ++missing;
    }
  }
  return missing;
}

}  // namespace qortest
