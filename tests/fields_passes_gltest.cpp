// The analysis field passes on real GL (src/framework/fields), read back
// through probe effects: mask field and blurs, field size, field
// stabilisation and motion field, together with the frame-driver rules that
// steer them (warm-up, frame step, field size).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gl_support.h"
#include "pass_probes.h"

using qor::host::Image;
using qortest::EffectRunner;
using namespace qortest::pass_probes;

namespace {

// Probes. Each mentions inertia in a comment so the generic displacement is
// off and every output pixel reads exactly where it stands.
const char* kFieldProbe = "// probe, no inertia\nvoid main()\n{\n    fragColor = field(i_uv / maxUV);\n}\n";
const char* kMotionProbe = "// probe, no inertia\nvoid main()\n{\n    fragColor = motionAt(i_uv / maxUV);\n}\n";
const char* kFieldSizeProbe =
    "// probe, no inertia\nvoid main()\n{\n"
    "    fragColor = vec4(vec2(textureSize(maskField, 0)), float(textureSize(motionField, 0).y), "
    "1.0 / fieldTexel.y);\n}\n";
const char* kVisibleProbe =
    "// probe, no inertia\nvoid main()\n{\n    vec2 uv = i_uv / maxUV;\n"
    "    fragColor = vec4(field(uv).r, field(uv).a, motionAt(uv).b, srcPM(uv).a);\n}\n";

// llvmpipe's bilinear weights carry about 8 fractional bits, so a tap meant
// for a texel centre may take up to 1/256 of its neighbour; the mask and
// motion passes average four such taps of the input. Values next to a sharp
// input edge are compared with this tolerance.
constexpr double kTapTolerance = 2.5e-3;

// Storage of the field targets (RGBA16F): round to 11 significant bits.
double Half(double v) {
  if (v == 0.0) return 0.0;
  int e = 0;
  std::frexp(std::fabs(v), &e);
  const double quantum = std::ldexp(1.0, std::max(e - 11, -24));
  return std::copysign(std::nearbyint(std::fabs(v) / quantum) * quantum, v);
}

// The field is 480 x 16 for a 480 x 16 host viewport, so each output pixel
// is one field texel. Inputs of 960 x 32 give each field texel 2 x 2 input
// texels, and the mask pass's four quarter-texel taps land on their centres.
constexpr int kFW = 480, kFH = 16;
constexpr int kIW = 960, kIH = 32;

}  // namespace

// ---------------------------------------------------------------- mask field

// The mask rule follows "Scope" and "Mask_Source" (rounded as options), with
// the luma key's ±0.04 edge and its alpha gate. Stripes 48 texels wide are
// flat under both blurs at their centres, so g and b equal r there.
TEST(MaskField, RuleFollowsScopeAndMaskSource) {
  Rig rig(kFieldProbe, kFW, kFH);
  ASSERT_TRUE(rig.ok());
  rig.Set("Edge_Smooth", 0.0f);  // no input stabilisation: the pass sees the exact float input
  struct Stripe {
    double grey, alpha;
  };
  const Stripe stripes[10] = {
      {0.5, 1.0},   {0.54, 1.0}, {0.46, 1.0}, {1.0, 0.25}, {0.0, 5e-5},
      {0.0, 2e-4},  {0.0, 0.0},  {0.52, 1.0}, {0.0, 1.0},  {1.0, 1.0},
  };
  const Image input = Pixels(kIW, kIH, [&](int x, int, float* p) {
    const Stripe& s = stripes[x / 2 / 48];
    Straight(p, s.grey, s.grey, s.grey, s.alpha);
  });
  const double lumaTimesAlpha[10] = {0.5, 0.54, 0.46, 0.25, 0.0, 0.0, 0.0, 0.52, 0.0, 1.0};
  const double alphaRule[10] = {1, 1, 1, 0.25, 5e-5, 2e-4, 0, 1, 1, 1};
  const double key50[10] = {0.5, 1, 0, 1, 0, 0, 0, 0.84375, 0, 1};
  const double key02[10] = {1, 1, 1, 1, 0, 0.15625, 0, 1, 0.15625, 1};
  const double whole[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const struct {
    float scope, source, key;
    const double* expected;
    const char* what;
  } cases[] = {
      {1.0f, 0.0f, 0.12f, alphaRule, "Person, Alpha"},
      {1.0f, 1.0f, 0.5f, key50, "Person, Luma Key 0.5: luma at the key gives 0.5"},
      {1.0f, 1.0f, 0.02f, key02, "Luma Key 0.02: black counts 0.156 unless alpha < 1e-4"},
      {0.0f, 0.0f, 0.12f, whole, "Full Frame, Alpha"},
      {0.0f, 1.0f, 0.5f, whole, "Full Frame overrides Luma Key"},
      {1.0f, 1.4f, 0.5f, key50, "Mask_Source 1.4 acts as Luma Key"},
      {1.0f, 1.6f, 0.5f, whole, "Mask_Source 1.6 reads as 2, the whole frame"},
      {0.49f, 0.0f, 0.12f, whole, "Scope 0.49 is Full Frame"},
      {0.5f, 0.0f, 0.12f, alphaRule, "Scope 0.5 is Person"},
  };
  for (const auto& c : cases) {
    rig.Set("Scope", c.scope);
    rig.Set("Mask_Source", c.source);
    rig.Set("Luma_Key", c.key);
    const Image out = rig.Frame(input);
    for (int s = 0; s < 10; ++s) {
      const float* p = out.at(s * 48 + 24, kFH / 2);
      const double r = c.expected[s];
      EXPECT_NEAR(p[0], r, 1e-3) << c.what << ", stripe " << s;
      EXPECT_NEAR(p[1], r, 1e-3) << c.what << ", small blur, stripe " << s;
      EXPECT_NEAR(p[2], r, 1e-3) << c.what << ", large blur, stripe " << s;
      EXPECT_NEAR(p[3], lumaTimesAlpha[s], 1e-3) << c.what << ", luma, stripe " << s;
    }
  }
}

// Uniform inputs give the same field on every texel, the border ones
// included (the blurs repeat the edge, they do not fade into it).
TEST(MaskField, UniformInputsGiveTheirFieldOnEveryTexel) {
  Rig rig(kFieldProbe, kFW, kFH);
  ASSERT_TRUE(rig.ok());
  rig.Set("Edge_Smooth", 0.0f);
  const Image clear = Grey(kIW, kIH, 0.0, 0.0);
  const Image white = Grey(kIW, kIH, 1.0, 1.0);
  const struct {
    float scope, source;
    const Image* input;
    float expected[4];
    const char* what;
  } cases[] = {
      {1.0f, 0.0f, &clear, {0, 0, 0, 0}, "transparent, Alpha"},
      {1.0f, 1.0f, &clear, {0, 0, 0, 0}, "transparent, Luma Key"},
      {0.0f, 0.0f, &clear, {1, 1, 1, 0}, "transparent, Full Frame"},
      {1.0f, 0.0f, &white, {1, 1, 1, 1}, "opaque white, Alpha"},
      {1.0f, 1.0f, &white, {1, 1, 1, 1}, "opaque white, Luma Key 0.12"},
  };
  for (const auto& c : cases) {
    rig.Set("Scope", c.scope);
    rig.Set("Mask_Source", c.source);
    const Image out = rig.Frame(*c.input);
    int bad = 0;
    for (int y = 0; y < kFH; ++y) {
      for (int x = 0; x < kFW; ++x) {
        for (int k = 0; k < 4; ++k) {
          if (std::fabs(out.at(x, y)[k] - c.expected[k]) > 1e-3 && bad++ < 3) {
            ADD_FAILURE() << c.what << ": texel " << x << "," << y << " channel " << k << " is " << out.at(x, y)[k];
          }
        }
      }
    }
    EXPECT_EQ(bad, 0) << c.what;
  }
}

// One fully covered field texel in an empty field: r stays put, g is the
// separable 9-tap Gaussian of it (1/S² at the centre), b the stride-3 15-tap
// one (which skips the texels between its taps).
TEST(MaskField, SingleCoveredTexelBlurs) {
  Rig rig(kFieldProbe, kFW, kFH);
  ASSERT_TRUE(rig.ok());
  rig.Set("Edge_Smooth", 0.0f);
  const int cx = 240, cy = 8;
  const Image input = Pixels(kIW, kIH, [&](int x, int y, float* p) {
    if (x / 2 == cx && y / 2 == cy) Straight(p, 1, 1, 1, 1);
  });
  const Image out = rig.Frame(input);

  double S = 0.0, L = 0.0;
  for (int i = -4; i <= 4; ++i) S += std::exp(-i * i / 8.0);
  for (int i = -7; i <= 7; ++i) L += std::exp(-i * i / 32.0);
  auto ws = [&](int d) { return std::abs(d) <= 4 ? std::exp(-d * d / 8.0) / S : 0.0; };
  auto wl = [&](int d) { return d % 3 == 0 && std::abs(d) <= 21 ? std::exp(-(d / 3) * (d / 3) / 32.0) / L : 0.0; };

  EXPECT_NEAR(out.at(cx, cy)[1], 1.0 / (S * S), 1e-4);
  EXPECT_NEAR(out.at(cx, cy)[2], 1.0 / (L * L), 1e-4);
  EXPECT_LT(out.at(cx, cy)[2], out.at(cx, cy)[1]);
  for (int dy = -4; dy <= 4; ++dy) {
    for (int dx = -7; dx <= 7; ++dx) {
      const float* p = out.at(cx + dx, cy + dy);
      const bool centre = dx == 0 && dy == 0;
      EXPECT_NEAR(p[0], centre ? 1.0 : 0.0, kTapTolerance) << dx << "," << dy;
      EXPECT_NEAR(p[3], centre ? 1.0 : 0.0, kTapTolerance) << dx << "," << dy;
      EXPECT_NEAR(p[1], ws(dx) * ws(dy), 1e-4) << "small blur at " << dx << "," << dy;
      EXPECT_NEAR(p[2], wl(dx) * wl(dy), 1e-4) << "large blur at " << dx << "," << dy;
    }
  }
}

// An input allocated larger than its visible picture (padding transparent):
// the mask field, the motion luma and srcPM see only the visible picture up
// to its last row and column, also when the stabilised copy of the whole
// hardware texture stands in for the input.
TEST(MaskField, PaddedInputSamplesOnlyTheVisibleImage) {
  const int hwW = 1000, hwH = 40;
  auto alphaAt = [](int fx) { return fx >= 456 ? 0.5 : 1.0; };
  auto greyAt = [](int fy) { return fy >= 12 ? 0.25 : 1.0; };
  const Image input = Pixels(kIW, kIH, [&](int x, int y, float* p) {
    const double g = greyAt(y / 2);
    Straight(p, g, g, g, alphaAt(x / 2));
  });
  for (const bool stabilised : {false, true}) {
    Rig rig(kVisibleProbe, kFW, kFH);
    ASSERT_TRUE(rig.ok());
    rig.Set("Edge_Smooth", stabilised ? 0.8f : 0.0f);
    const Image out = rig.Frame(input, kStep, hwW, hwH);
    int bad = 0;
    for (int y = 0; y < kFH; ++y) {
      for (int x = 0; x < kFW; ++x) {
        double a = alphaAt(x), l = greyAt(y) * a;
        if (stabilised) {  // the pass reads the 8-bit copy
          a = Unorm8(a);
          l = Unorm8(l);
        }
        const float* p = out.at(x, y);
        const double expected[4] = {a, l, l, a};
        for (int k = 0; k < 4; ++k) {
          // 1e-3 still tells the 8-bit copy (0.50196) from the float input (0.5).
          if (std::fabs(p[k] - expected[k]) > 1e-3 && bad++ < 4) {
            ADD_FAILURE() << (stabilised ? "stabilised" : "host input") << ": texel " << x << "," << y << " channel "
                          << k << " is " << p[k] << ", expected " << expected[k];
          }
        }
      }
    }
    EXPECT_EQ(bad, 0) << (stabilised ? "stabilised" : "host input");
  }
}

// ---------------------------------------------------------------- field size

// 480 wide, height round(h·480/w) halves away from zero, at least 16 and at
// most 960 (a taller strip gets a squashed field, and fieldTexel follows
// it), from the declared viewport, not from this frame's GL viewport; a
// resize re-makes the fields at the new height.
TEST(FieldSize, FollowsTheDeclaredViewport) {
  const struct {
    int w, h, fieldHeight;
  } cases[] = {
      {64, 36, 270}, {1, 1, 480}, {400, 10, 16}, {64, 3, 23}, {960, 33, 17}, {100, 7, 34},
      {9, 16, 853}, {16, 1024, 960},
  };
  for (const auto& c : cases) {
    Rig rig(kFieldSizeProbe, c.w, c.h);
    ASSERT_TRUE(rig.ok());
    const Image out = rig.Frame(Grey(8, 8, 0.5));
    const float* p = out.at(0, 0);
    EXPECT_EQ(p[0], 480.0f) << c.w << "x" << c.h;
    EXPECT_EQ(p[1], static_cast<float>(c.fieldHeight)) << c.w << "x" << c.h;
    EXPECT_EQ(p[2], static_cast<float>(c.fieldHeight)) << "motion field, " << c.w << "x" << c.h;
    EXPECT_NEAR(p[3], c.fieldHeight, 1e-3) << "fieldTexel, " << c.w << "x" << c.h;
  }

  Rig rig(kFieldSizeProbe, 64, 36);
  ASSERT_TRUE(rig.ok());
  rig.runner().Upload(Grey(8, 8, 0.5));
  rig.runner().SetTime(1.0);
  ASSERT_TRUE(rig.runner().FrameAt(0, 0, 16, 16));
  EXPECT_EQ(rig.runner().Read().at(0, 0)[1], 270.0f) << "a smaller GL viewport leaves the field alone";
  rig.runner().Resize(64, 48);
  EXPECT_EQ(rig.Frame(Grey(8, 8, 0.5)).at(0, 0)[1], 360.0f) << "after a resize to 64x48";
}

// ---------------------------------------------------------- field stabilisation

// Full Frame without motion runs no input stabilisation, so the field's luma
// channel shows the field stabilisation alone. Two cold frames pass the
// current field; from the third, amin = 1 − (0.9E)^(60·dt) with dt the step
// of the PREVIOUS frame.
TEST(FieldStabilisation, WarmUpAndSmoothingFromThePreviousFrameStep) {
  Rig rig(kFieldProbe, kFW, kFH);
  ASSERT_TRUE(rig.ok());
  rig.Set("Scope", 0.0f);
  const double E = 0.8;
  const struct {
    double luma, dt;
  } frames[] = {
      {0.5, kStep}, {0.3, kStep}, {0.35, kStep}, {0.40, 1.0 / 30.0}, {0.40, kStep}, {0.42, kStep}, {0.2, kStep},
  };
  double out = 0.0;
  double previousStep = kStep;  // the first frame has no earlier host time
  int n = 0;
  for (const auto& f : frames) {
    ++n;
    const Image img = rig.Frame(Grey(kFW, kFH, f.luma), f.dt);
    if (n <= 2) {
      out = Half(f.luma);
    } else {
      const double k = std::clamp(Amin(E, previousStep) + Smooth(0.06, 0.35, std::fabs(f.luma - out)), 0.0, 1.0);
      out = Half(Mix(out, f.luma, k));
    }
    previousStep = n == 1 ? kStep : f.dt;
    const float* p = img.at(kFW / 2, kFH / 2);
    EXPECT_NEAR(p[3], out, 1.2e-3) << "frame " << n;
    EXPECT_NEAR(p[0], 1.0, 1e-3) << "frame " << n;
  }
}

// At a warm frame after a settled one (settled with Edge_Smooth 0, which
// copies): jumps of 0.35 or more pass at once, smaller ones move by
// amin + smoothstep(0.06, 0.35, |Δ|).
TEST(FieldStabilisation, JumpsAndEdgeSmoothSettings) {
  Rig rig(kFieldProbe, 32, 2);  // field 480 x 30; only its luma matters
  ASSERT_TRUE(rig.ok());
  rig.Set("Scope", 0.0f);
  const Image settle = Grey(8, 8, 0.5);
  rig.Set("Edge_Smooth", 0.0f);
  for (int i = 0; i < 3; ++i) rig.Frame(settle);
  const struct {
    float edge;
    double from, to;
    const char* what;
  } cases[] = {
      {0.8f, 0.2, 0.6, "a jump of 0.4 passes"},
      {1.0f, 0.5, 0.15, "a jump of 0.35 passes even at the strongest smoothing"},
      {1.0f, 0.5, 0.3, "a jump of 0.2 moves by 0.1 + smoothstep"},
      {1.0f, 0.5, 0.55, "a wobble of 0.05 moves 10 %"},
      {0.8f, 0.5, 0.55, "Edge_Smooth 0.8 at 60 fps: amin 0.28"},
      {0.0f, 0.5, 0.52, "Edge_Smooth 0 copies"},
  };
  for (const auto& c : cases) {
    rig.Set("Edge_Smooth", 0.0f);
    rig.Frame(Grey(8, 8, c.from));
    rig.Set("Edge_Smooth", c.edge);
    const Image out = rig.Frame(Grey(8, 8, c.to));
    const double from = Half(c.from);
    const double k = std::clamp(Amin(c.edge, kStep) + Smooth(0.06, 0.35, std::fabs(c.to - from)), 0.0, 1.0);
    const double expected = c.edge > 0.001f ? Mix(from, c.to, k) : c.to;
    EXPECT_NEAR(out.at(16, 1)[3], expected, 1e-3) << c.what;
  }
}


// ---------------------------------------------------------------- motion field

// Still input: raw is 0 and the trail fades by decay^(60·dt), dt being the
// previous frame's step, with "Motion_Decay" clamped to 0.999, down to 0.
TEST(MotionField, StillInputTrailDecaysToZero) {
  Rig rig(kMotionProbe, kFW, kFH);
  ASSERT_TRUE(rig.ok());
  rig.Set("Scope", 0.0f);  // Full Frame, No Motion: the host input as it is
  const Image dark = Grey(kFW, kFH, 0.2), bright = Grey(kFW, kFH, 0.8);
  for (int i = 0; i < 3; ++i) rig.Frame(dark);
  Image out = rig.Frame(dark);
  EXPECT_EQ(out.at(100, 5)[0], 0.0f);
  EXPECT_EQ(out.at(100, 5)[1], 0.0f);
  out = rig.Frame(bright);
  EXPECT_NEAR(out.at(100, 5)[1], 1.0, 1e-6) << "a change of 0.6 is full raw motion";
  EXPECT_NEAR(out.at(100, 5)[0], 1.0, 1e-6);

  const struct {
    float decay;
    double dt;
  } still[] = {{0.92f, kStep}, {0.92f, 1.0 / 30.0}, {0.92f, kStep}, {0.92f, kStep}, {1.5f, kStep}};
  double r = 1.0, previousStep = kStep;
  for (const auto& s : still) {
    rig.Set("Motion_Decay", s.decay);
    out = rig.Frame(bright, s.dt);
    const double d = std::min(static_cast<double>(s.decay), 0.999);
    r = Half(r * std::pow(d, 60.0 * static_cast<double>(static_cast<float>(previousStep))));
    previousStep = s.dt;
    for (int x : {0, 100, kFW - 1}) {
      // The GPU's half rounding drifts by an ulp or two from the CPU's.
      EXPECT_NEAR(out.at(x, 5)[0], r, 2.5e-3) << "decay " << s.decay << " after a step of " << s.dt;
      EXPECT_EQ(out.at(x, 5)[1], 0.0f);
    }
  }
  rig.Set("Motion_Decay", 0.5f);
  for (int i = 0; i < 40; ++i) out = rig.Frame(bright);
  for (int y = 0; y < kFH; ++y) {
    for (int x = 0; x < kFW; ++x) ASSERT_EQ(out.at(x, y)[0], 0.0f) << "trail at " << x << "," << y;
  }
}

// The first two frames after the motion targets are made report no raw
// motion but carry the luma; a resize re-makes them (history lost, frame
// step back to 1/60 for that frame).
TEST(MotionField, ColdForTwoFramesAfterTargetsAreMade) {
  Rig rig(kMotionProbe, kFW, kFH);
  ASSERT_TRUE(rig.ok());
  rig.Set("Scope", 0.0f);
  auto frame = [&](double luma, double dt = kStep) { return rig.Frame(Grey(32, 8, luma), dt); };
  auto expectAll = [&](const Image& out, int channel, double value, const char* what) {
    for (int y = 0; y < out.height; ++y) {
      for (int x = 0; x < out.width; ++x) ASSERT_NEAR(out.at(x, y)[channel], value, 1e-3) << what;
    }
  };
  Image out = frame(0.2);
  expectAll(out, 1, 0.0, "frame 1 raw");
  expectAll(out, 2, 0.2, "frame 1 luma");
  out = frame(0.8);
  expectAll(out, 1, 0.0, "frame 2 raw");
  expectAll(out, 0, 0.0, "frame 2 history");
  expectAll(out, 2, 0.8, "frame 2 luma");
  expectAll(frame(0.2), 1, 1.0, "frame 3 raw");

  rig.runner().Resize(kFW, 24);
  out = frame(0.8, 1.0 / 30.0);
  EXPECT_EQ(rig.runner().effect().FrameStep(), 1.0f / 60.0f) << "new fields, no previous host time";
  expectAll(out, 1, 0.0, "first frame after resize, raw");
  expectAll(out, 0, 0.0, "first frame after resize, history");
  expectAll(frame(0.2), 1, 0.0, "second frame after resize, raw");
  expectAll(frame(0.8), 1, 1.0, "third frame after resize, raw");
}

// raw = smoothstep(thr, 2.5·thr + 0.02, |ΔL|) with thr = mix(0.14, 0.012,
// Motion_Sens): 0.012..0.05 at 1, 0.14..0.37 at 0. Eight stripes of luma
// change in one frame.
TEST(MotionField, SensitivitySetsThresholds) {
  Rig rig(kMotionProbe, kFW, kFH);
  ASSERT_TRUE(rig.ok());
  rig.Set("Scope", 0.0f);
  const double base = 0.25;
  const Image still = Grey(kIW, kIH, base);
  rig.Frame(still);
  rig.Frame(still);
  for (const float sens : {1.0f, 0.0f, 0.6f}) {
    const double thr = Mix(0.14, 0.012, sens), hi = 2.5 * thr + 0.02;
    const double deltas[8] = {0.9 * thr, thr, (thr + hi) / 2, -(thr + hi) / 2, hi, hi + 0.05, (3 * thr + hi) / 4, 0.0};
    rig.Set("Motion_Sens", sens);
    const Image out = rig.Frame(Pixels(kIW, kIH, [&](int x, int, float* p) {
      const double g = base + deltas[x / 2 / 60];
      Straight(p, g, g, g, 1.0);
    }));
    for (int s = 0; s < 8; ++s) {
      EXPECT_NEAR(out.at(s * 60 + 30, kFH / 2)[1], Smooth(thr, hi, std::fabs(deltas[s])), 2e-3)
          << "Motion_Sens " << sens << ", change " << deltas[s];
    }
    rig.Frame(still);
  }
}

// A single changed field texel: its trail spreads to the four neighbours by
// hist = max(raw, mix(p.r, mean of neighbours, 0.5)·decay); with
// "Motion_Decay" 0 the history is exactly this frame's raw motion.
TEST(MotionField, TrailSpreadsAndDecayZeroFollowsRaw) {
  Rig rig(kMotionProbe, kFW, kFH);
  ASSERT_TRUE(rig.ok());
  rig.Set("Scope", 0.0f);
  const int cx = 240, cy = 8;
  auto withTexel = [&](double grey) {
    return Pixels(kIW, kIH, [&](int x, int y, float* p) {
      const double g = x / 2 == cx && y / 2 == cy ? grey : 0.2;
      Straight(p, g, g, g, 1.0);
    });
  };
  for (int i = 0; i < 3; ++i) rig.Frame(withTexel(0.2));

  // CPU trail over the whole field, edges repeated.
  std::vector<double> hist(kFW * kFH, 0.0);
  auto at = [&](const std::vector<double>& h, int x, int y) {
    return h[static_cast<size_t>(std::clamp(y, 0, kFH - 1) * kFW + std::clamp(x, 0, kFW - 1))];
  };
  auto step = [&](double rawAtTexel, double decay) {
    std::vector<double> next(hist.size());
    for (int y = 0; y < kFH; ++y) {
      for (int x = 0; x < kFW; ++x) {
        const double nb = 0.25 * (at(hist, x + 1, y) + at(hist, x - 1, y) + at(hist, x, y + 1) + at(hist, x, y - 1));
        const double raw = x == cx && y == cy ? rawAtTexel : 0.0;
        next[static_cast<size_t>(y * kFW + x)] = Half(std::max(raw, Mix(at(hist, x, y), nb, 0.5) * decay));
      }
    }
    hist = next;
  };
  auto compare = [&](const Image& out, const char* what) {
    for (int y = cy - 4; y <= cy + 4; ++y) {
      for (int x = cx - 4; x <= cx + 4; ++x) {
        EXPECT_NEAR(out.at(x, y)[0], at(hist, x, y), 1e-3) << what << " at " << x - cx << "," << y - cy;
      }
    }
  };

  const double decay = std::pow(0.92, 60.0 * static_cast<double>(1.0f / 60.0f));
  Image out = rig.Frame(withTexel(0.8));
  step(1.0, decay);
  EXPECT_NEAR(out.at(cx, cy)[1], 1.0, 1e-4);
  EXPECT_NEAR(out.at(cx + 1, cy)[1], 0.0, 1e-4);
  compare(out, "moving frame");
  for (int i = 0; i < 3; ++i) {
    out = rig.Frame(withTexel(0.8));
    step(0.0, decay);
    compare(out, "still frame");
  }
  EXPECT_NEAR(out.at(cx + 1, cy)[0], at(hist, cx + 1, cy), 1e-3);
  EXPECT_GT(out.at(cx + 1, cy)[0], 0.05f) << "the trail reaches the neighbours";

  rig.Set("Motion_Decay", 0.0f);
  out = rig.Frame(withTexel(0.2));
  EXPECT_NEAR(out.at(cx, cy)[0], 1.0, 1e-4);
  out = rig.Frame(withTexel(0.2));
  for (int y = cy - 4; y <= cy + 4; ++y) {
    for (int x = cx - 4; x <= cx + 4; ++x) {
      EXPECT_NEAR(out.at(x, y)[0], 0.0, 1e-6) << "decay 0, still, at " << x << "," << y;
    }
  }
  const double thr = Mix(0.14, 0.012, 0.6), hi = 2.5 * thr + 0.02;
  out = rig.Frame(withTexel(0.2 + (thr + hi) / 2));
  EXPECT_NEAR(out.at(cx, cy)[1], 0.5, 2e-3);
  EXPECT_NEAR(out.at(cx, cy)[0], out.at(cx, cy)[1], 1e-4) << "decay 0: history is raw";
  EXPECT_NEAR(out.at(cx + 1, cy)[0], 0.0, 1e-4);
}

