// The frame driver's arithmetic, kept free of GL so it can be checked on the
// CPU: sizes, render scale, frame step, smoothing, bar counting, warm-up.
#pragma once

#include <cstdint>

namespace qor::frame {

// Nearest integer, halves away from zero.
int RoundHalfAway(double v);

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size& o) const { return width == o.width && height == o.height; }
  bool operator!=(const Size& o) const { return !(*this == o); }
};

constexpr int kFieldWidth = 480;
// Texels of flow terms kept around the field so reads a few texels outside
// it see the edge-clamped signal.
constexpr int kFlowMargin = 4;

// The field's height is bounded so that no viewport's proportions make the
// analysis cost more than a portrait field twice as tall as wide: taller
// viewports (LED strips) are analysed at a field squashed to this height.
// A 9:16 portrait (853) keeps its proportions.
constexpr int kMaxFieldHeight = 2 * kFieldWidth;

// The tallest field the GL takes: the flow-terms target adds its margin to
// the field on both sides. Never above kMaxFieldHeight (also when the size
// is not known, 0), never below 16.
int FieldHeightLimit(int maxTextureSize);

// 480 wide, height in proportion to the declared viewport, at least 16 and
// at most `heightLimit` (itself at most kMaxFieldHeight).
Size FieldSize(int viewportWidth, int viewportHeight, int heightLimit = kMaxFieldHeight);

// Render scale from the rounded option index: 1 Full, 2 75%, 3 50%; anything
// else is Auto, which scales outputs above ~9.8 Mpixel down to 3840x2160.
float RenderScale(int optionIndex, int glWidth, int glHeight);
Size RenderSize(int glWidth, int glHeight, float scale);
bool IsBigOutput(bool genericInertia, Size renderSize);

// Frame step from host time: 1/60 without a usable previous time, else the
// difference clamped to [1/240, 1/15]. Updates lastHostTime.
float AdvanceFrameStep(double& lastHostTime, double now);

// Share of the old value kept per frame: (0.9 E)^(60 dt).
double SmoothingFactor(float edgeSmooth, float previousFrameStep);

// Per-1/60 s decay turned into a per-frame factor: d^(60 dt), d in 0..0.999.
double DecayPerFrame(float decaySetting, float previousFrameStep);

// Bar counter: a drop of the bar phase by more than half a bar counts a bar.
void UpdateBarCounter(float& barCounter, float& lastBarPhase, float phase);

// Warm-up: a pass is warm once its counter is below 1; each run counts down.
inline float Warm(int counter) { return counter < 1 ? 1.0f : 0.0f; }
inline void CountDown(int& counter) {
  if (counter > 0) --counter;
}

// Sizes of the effect-memory targets.
Size HistorySize(int glWidth, int glHeight, float scale);  // also the state size
Size PreSize(Size renderSize, int glHeight, float renderScale, float preScale, double maxPixels);

}  // namespace qor::frame
