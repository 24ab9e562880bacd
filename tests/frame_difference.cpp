// Pixel-frame difference counts (see frame_difference.h).
#include "frame_difference.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace qortest {

double ChannelDifference(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) {
    return std::isnan(a) && std::isnan(b) ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return std::fabs(static_cast<double>(a) - static_cast<double>(b));
}

bool FrameDifference::Add(const qor::host::Image& a, const qor::host::Image& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return false;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const float* p = a.at(x, y);
      const float* q = b.at(x, y);
      if (std::memcmp(p, q, 4 * sizeof(float)) == 0) continue;
      double worst = 0;
      for (int c = 0; c < 4; ++c) worst = std::fmax(worst, ChannelDifference(p[c], q[c]));
      ++differing;
      if (worst > 1.0 / 255.0) ++aboveStep;
      if (worst > 0.1) ++aboveTenth;
      if (worst > limit) ++aboveLimit;
      if (worst > largest) {
        largest = worst;
        largestFrame = frames;
        largestX = x;
        largestY = y;
      }
    }
  }
  pixels += static_cast<int64_t>(a.width) * a.height;
  ++frames;
  return true;
}

}  // namespace qortest
