// What the pass tests of the input and fields folders share: a probe effect
// on a host clock, pictures made pixel by pixel, and the storage roundings
// and formulas their CPU references use.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gl_support.h"

namespace qortest::pass_probes {

using qor::host::Image;

inline constexpr double kStep = 1.0 / 60.0;

inline double Smooth(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}
inline double Mix(double a, double b, double t) { return a + (b - a) * t; }
inline double Luma(double r, double g, double b) { return 0.299 * r + 0.587 * g + 0.114 * b; }

// Storage of the stabilised input and reveal targets (RGBA8).
inline double Unorm8(double v) { return std::nearbyint(std::clamp(v, 0.0, 1.0) * 255.0) / 255.0; }

// Share of the old value kept per frame for "Edge_Smooth" e after a step dt.
inline double Amin(double e, double previousStep) { return 1.0 - std::pow(0.9 * e, 60.0 * previousStep); }

inline void Straight(float* p, double r, double g, double b, double a) {
  p[0] = static_cast<float>(r * a);
  p[1] = static_cast<float>(g * a);
  p[2] = static_cast<float>(b * a);
  p[3] = static_cast<float>(a);
}

template <typename Fn>
Image Pixels(int w, int h, Fn fn) {
  Image img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) fn(x, y, img.at(x, y));
  }
  return img;
}

inline Image Grey(int w, int h, double grey, double alpha = 1.0) {
  return Pixels(w, h, [&](int, int, float* p) { Straight(p, grey, grey, grey, alpha); });
}

// A probe effect on a host clock: each frame uploads its input and advances
// host time by dt first (exactly 1/60 s unless a case needs otherwise).
class Rig {
 public:
  Rig(const char* source, int width, int height) : runner_(Options(source), width, height) {}

  qortest::EffectRunner& runner() { return runner_; }
  bool ok() const { return runner_.ok(); }
  void Set(const char* name, float value) { EXPECT_TRUE(runner_.SetParam(name, value)) << name; }

  Image Frame(const Image& input, double dt = kStep, int hardwareWidth = 0, int hardwareHeight = 0) {
    runner_.Upload(input, true, hardwareWidth, hardwareHeight);
    time_ += dt;
    runner_.SetTime(time_);
    EXPECT_TRUE(runner_.Frame());
    return runner_.Read();
  }

 private:
  static ProbeOptions Options(const char* source) {
    ProbeOptions o;
    o.source = source;
    return o;
  }
  qortest::EffectRunner runner_;
  double time_ = 10.0;
};

}  // namespace qortest::pass_probes
