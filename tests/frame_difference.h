// How far two renders of the same frames lie apart, pixel by pixel: the
// figures the driver comparison prints and fails on.
#pragma once

#include <cstdint>

#include "media/image.h"

namespace qortest {

struct FrameDifference {
  explicit FrameDifference(double gate = 0.1) : limit(gate) {}

  double limit;             // the comparison's gate
  int frames = 0;
  int64_t pixels = 0;      // pixel-frames compared
  int64_t differing = 0;   // a channel whose float is not the same bits
  int64_t aboveStep = 0;   // a channel more than 1/255 apart
  int64_t aboveTenth = 0;  // a channel more than 0.1 apart
  int64_t aboveLimit = 0;  // a channel more than the limit apart
  // The largest channel difference, infinite for NaN on one side only, and
  // where it was (frame, x, y with y from the bottom).
  double largest = 0;
  int largestFrame = -1, largestX = 0, largestY = 0;

  // Adds one frame; false (and nothing added) when the sizes differ.
  bool Add(const qor::host::Image& a, const qor::host::Image& b);
};

// One channel's distance: 0 for the same bits or NaN on both sides,
// infinity for NaN on one side.
double ChannelDifference(float a, float b);

}  // namespace qortest
