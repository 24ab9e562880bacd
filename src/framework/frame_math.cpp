// Frame arithmetic (see frame_math.h).
#include "framework/frame_math.h"

#include <algorithm>
#include <cmath>

namespace qor::frame {

int RoundHalfAway(double v) {
  if (!std::isfinite(v)) return 0;
  const double r = std::round(v);  // std::round already rounds halves away from zero
  if (r > 2147483647.0) return 2147483647;
  if (r < -2147483647.0) return -2147483647;
  return static_cast<int>(r);
}

int FieldHeightLimit(int maxTextureSize) {
  if (maxTextureSize <= 0) return kMaxFieldHeight;  // not known: every GL 4.1 takes 16384
  return std::max(16, std::min(kMaxFieldHeight, maxTextureSize - 2 * kFlowMargin));
}

Size FieldSize(int viewportWidth, int viewportHeight, int heightLimit) {
  const double w = std::max(1, viewportWidth);
  const double h = std::max(1, viewportHeight);
  const int limit = std::max(16, std::min(heightLimit, kMaxFieldHeight));
  return Size{kFieldWidth, std::min(std::max(RoundHalfAway(h * 480.0 / w), 16), limit)};
}

float RenderScale(int optionIndex, int glWidth, int glHeight) {
  switch (optionIndex) {
    case 1: return 1.0f;
    case 2: return 0.75f;
    case 3: return 0.5f;
    default: {
      const double area = static_cast<double>(std::max(glWidth, 0)) * static_cast<double>(std::max(glHeight, 0));
      if (area > 1.0) {
        const double s = std::sqrt(8294400.0 / area);
        if (s < 0.92) return static_cast<float>(s);
      }
      return 1.0f;
    }
  }
}

Size RenderSize(int glWidth, int glHeight, float scale) {
  const float w = static_cast<float>(glWidth) * scale;
  const float h = static_cast<float>(glHeight) * scale;
  return Size{std::max(16, RoundHalfAway(w)), std::max(16, RoundHalfAway(h))};
}

bool IsBigOutput(bool genericInertia, Size renderSize) {
  return genericInertia && static_cast<double>(renderSize.width) * static_cast<double>(renderSize.height) > 4000000.0;
}

float AdvanceFrameStep(double& lastHostTime, double now) {
  float dt = 1.0f / 60.0f;
  const double last = lastHostTime;
  if (!(last < 0.0 || last >= now)) {
    const double d = std::min(std::max(now - last, 1.0 / 240.0), 1.0 / 15.0);
    dt = static_cast<float>(d);
  }
  lastHostTime = now;
  return dt;
}

double SmoothingFactor(float edgeSmooth, float previousFrameStep) {
  const double base = 0.9 * static_cast<double>(edgeSmooth);
  // A negative base has no real power; a parameter pushed below 0 smooths
  // nothing, like 0.
  if (!(base > 0.0)) return 0.0;
  return std::pow(base, 60.0 * static_cast<double>(previousFrameStep));
}

double DecayPerFrame(float decaySetting, float previousFrameStep) {
  const double d = std::min(std::max(static_cast<double>(decaySetting), 0.0), 0.999);
  return std::pow(d, 60.0 * static_cast<double>(previousFrameStep));
}

void UpdateBarCounter(float& barCounter, float& lastBarPhase, float phase) {
  if (phase < lastBarPhase - 0.5f) barCounter += 1.0f;
  lastBarPhase = phase;
}

Size HistorySize(int glWidth, int glHeight, float scale) {
  int w = std::max(8, RoundHalfAway(static_cast<float>(glWidth) * scale));
  int h = std::max(8, RoundHalfAway(static_cast<float>(glHeight) * scale));
  const double area = static_cast<double>(w) * h;
  if (area > 2073600.0) {
    const double k = 1.0 / std::sqrt(area / 2073600.0);
    w = std::max(8, static_cast<int>(w * k));
    h = std::max(8, static_cast<int>(h * k));
  }
  return Size{w, h};
}

Size PreSize(Size renderSize, int glHeight, float renderScale, float preScale, double maxPixels) {
  const double W = renderSize.width;
  const double H = renderSize.height;
  const int unclampedHeight = RoundHalfAway(static_cast<float>(glHeight) * renderScale);
  double s = preScale;
  double ph = H * s;
  if (unclampedHeight > 720 && ph < 720.0) {
    s = 720.0 / H;
    ph = H * s;
  }
  if (unclampedHeight <= 720 && ph < H) {
    s = 1.0;
    ph = H;
  }
  int pw = std::max(8, RoundHalfAway(s * W));
  int height = std::max(8, RoundHalfAway(ph));
  const double ratio = static_cast<double>(pw) * height / std::max(4096.0, maxPixels);
  if (ratio > 1.0) {
    const double k = 1.0 / std::sqrt(ratio);
    pw = std::max(8, static_cast<int>(pw * k));
    height = std::max(8, static_cast<int>(height * k));
  }
  return Size{pw, height};
}

}  // namespace qor::frame
