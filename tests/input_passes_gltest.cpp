// The input passes on real GL (src/framework/input), read back through probe
// effects: input stabilisation and motion reveal, together with the
// frame-driver rules that steer them (warm-up, which frames stabilise).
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
const char* kInputProbe = "// probe, no inertia\nvoid main()\n{\n    fragColor = srcPM(i_uv / maxUV);\n}\n";
// The reveal field covers the whole input texture, so it is read at i_uv;
// its size rides along in b and a (divided by 256 to stay small).
const char* kRevealProbe =
    "// probe, no inertia\nvoid main()\n{\n"
    "    fragColor = vec4(texture(revealField, i_uv).rg, vec2(textureSize(revealField, 0)) / 256.0);\n}\n";

// With "Motion" just above its threshold the reveal is requested but the main
// wrapper's reveal mix moves a probe's output by at most 0.0011.
constexpr float kRevealOnly = 0.0011f;

// Input stabilisation and reveal run at input size; a 64 x 8 host viewport
// over a 64 x 8 input makes output pixels coincide with their texels.
constexpr int kRW = 64, kRH = 8;

// Motion reveal on the CPU, one step over two stored (8-bit) frames. The pass
// samples same-sized textures at texel centres, so its reads are exact texel
// reads with the edge repeated.
struct RevealResult {
  std::vector<double> hist, raw;
};
RevealResult RevealStep(const Image& cur, const Image& prev, const std::vector<double>& hist, double thr,
                        double decay, bool warm) {
  const int w = cur.width, h = cur.height;
  auto cx = [&](int x) { return std::clamp(x, 0, w - 1); };
  auto cy = [&](int y) { return std::clamp(y, 0, h - 1); };
  auto changed = [&](int x, int y) {
    const float* c = cur.at(cx(x), cy(y));
    const float* q = prev.at(cx(x), cy(y));
    const double d = std::max(std::fabs(Luma(c[0], c[1], c[2]) - Luma(q[0], q[1], q[2])), 0.8 * std::fabs(c[3] - q[3]));
    return d >= thr ? 1.0 : 0.0;
  };
  auto hb = [&](int x, int y) { return hist[static_cast<size_t>(cy(y) * w + cx(x))]; };
  RevealResult out;
  out.hist.resize(static_cast<size_t>(w * h));
  out.raw.resize(static_cast<size_t>(w * h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double n = 0.0;
      for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) n += changed(x + i, y + j);
      }
      const double raw = Smooth(2.5, 5.0, n) * (warm ? 1.0 : 0.0);
      const double b = 0.5 * hb(x, y) + 0.125 * (hb(x + 2, y) + hb(x - 2, y) + hb(x, y + 2) + hb(x, y - 2));
      out.hist[static_cast<size_t>(y * w + x)] = Unorm8(std::max(raw, b * decay * (warm ? 1.0 : 0.0)));
      out.raw[static_cast<size_t>(y * w + x)] = Unorm8(raw);
    }
  }
  return out;
}

// The stabilised copy of an opaque (or black) input when "Edge_Smooth" is 0.
Image Stored8(const Image& in) {
  Image out = in;
  for (float& v : out.rgba) v = static_cast<float>(Unorm8(v));
  return out;
}

}  // namespace

// A cold reveal run ignores its history as well as this frame's change: a
// trail left when the reveal was switched off does not come back when it is
// switched on again, whether the input stabilisation kept running meanwhile
// ("Person") or stopped with the reveal ("Full Frame").
TEST(MotionReveal, SwitchedOnAgainShowsNoOldTrail) {
  const struct {
    float scope, edge;
    const char* what;
  } cases[] = {{1.0f, 0.8f, "stabilisation running while the reveal is off"},
               {0.0f, 0.0f, "stabilisation off with the reveal"}};
  const Image still = Grey(kRW, kRH, 0.2);
  auto blockAt = [](int bx) {
    return Pixels(kRW, kRH, [bx](int x, int y, float* p) {
      const double g = x >= bx && x < bx + 8 && y >= 2 && y < 6 ? 0.8 : 0.2;
      Straight(p, g, g, g, 1.0);
    });
  };
  auto maxHistory = [](const Image& out) {
    float m = 0.0f;
    for (int y = 0; y < kRH; ++y) {
      for (int x = 0; x < kRW; ++x) m = std::max(m, out.at(x, y)[0]);
    }
    return m;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig(kRevealProbe, kRW, kRH);
    ASSERT_TRUE(rig.ok());
    rig.Set("Scope", c.scope);
    rig.Set("Edge_Smooth", c.edge);
    rig.Set("Motion_Mode", 1.0f);
    rig.Set("Motion", kRevealOnly);
    for (int i = 0; i < 3; ++i) rig.Frame(still);
    Image out;
    for (int bx = 16; bx <= 40; bx += 4) out = rig.Frame(blockAt(bx));
    ASSERT_GT(maxHistory(out), 0.9f) << "a trail before the reveal is switched off";

    rig.Set("Motion_Mode", 0.0f);
    for (int i = 0; i < 3; ++i) rig.Frame(still);
    rig.Set("Motion_Mode", 1.0f);
    for (const char* when : {"first frame on again", "second frame on again", "third frame on again (warm)"}) {
      EXPECT_LT(maxHistory(rig.Frame(still)), 1.0f / 255.0f) << when;
    }
  }
}


// ---------------------------------------------------------- input stabilisation

// Which frames stabilise the input: "Person" with Edge_Smooth above 0.001, or
// a requested motion reveal. Observable through srcPM: the stabilised copy is
// 8-bit, the host input here is float with a value 8 bits cannot hold.
TEST(InputStabilisation, DecisionTableSelectsTheFramesThatRunIt) {
  Rig rig(kInputProbe, kRW, kRH);
  ASSERT_TRUE(rig.ok());
  const double v = 0.5 + 1.0 / 1024.0;
  const Image input = Grey(kRW, kRH, v);
  const struct {
    float scope, edge, mode, motion;
    bool runs;
    const char* what;
  } cases[] = {
      {1.0f, 0.8f, 0.0f, 1.0f, true, "Person, Edge_Smooth 0.8"},
      {0.0f, 0.8f, 0.0f, 1.0f, false, "Full Frame, No Motion"},
      {0.0f, 1.0f, 0.0f, 1.0f, false, "Full Frame, No Motion, Edge_Smooth at its maximum"},
      {1.0f, 0.0f, 0.0f, 1.0f, false, "Person, Edge_Smooth 0"},
      {1.0f, 0.001f, 0.0f, 1.0f, false, "Person, Edge_Smooth 0.001"},
      {1.0f, 0.002f, 0.0f, 1.0f, true, "Person, Edge_Smooth 0.002"},
      {0.49f, 0.8f, 0.0f, 1.0f, false, "Scope 0.49"},
      {0.5f, 0.8f, 0.0f, 1.0f, true, "Scope 0.5"},
      {0.0f, 0.0f, 1.0f, 1.0f, true, "Full Frame, Edge_Smooth 0, reveal requested"},
      {0.0f, 0.0f, 1.0f, 0.001f, false, "reveal with Motion 0.001 is not requested"},
      {0.0f, 0.0f, 1.0f, 0.0011f, true, "reveal with Motion 0.0011"},
      {0.0f, 0.0f, 0.4f, 1.0f, false, "Motion_Mode 0.4"},
      {0.0f, 0.0f, 0.6f, 1.0f, true, "Motion_Mode 0.6"},
  };
  for (const auto& c : cases) {
    rig.Set("Scope", c.scope);
    rig.Set("Edge_Smooth", c.edge);
    rig.Set("Motion_Mode", c.mode);
    rig.Set("Motion", c.motion);
    const Image out = rig.Frame(input);
    const double expected = c.runs ? Unorm8(v) : v;
    EXPECT_NEAR(out.at(kRW / 2, kRH / 2)[0], expected, 2e-4) << c.what;
    EXPECT_NEAR(out.at(kRW / 2, kRH / 2)[3], 1.0, 1e-6) << c.what;
  }
}

// The key's alpha is low-passed once warm; an alpha drop to nearly nothing
// keeps the previous frame's colour; switching the pass off and on again
// restarts its warm-up. Compared with the same formula on the CPU over the
// 8-bit stored frames.
TEST(InputStabilisation, AlphaLowPassAndFadingEdgeColour) {
  Rig rig(kInputProbe, kRW, kRH);
  ASSERT_TRUE(rig.ok());
  const double E = 0.8;
  const struct {
    double r, g, b, a;
    bool on;
    const char* what;
  } frames[] = {
      {1, 0, 0, 0.6, true, "cold"},
      {1, 0, 0, 0.6, true, "cold"},
      {1, 0, 0, 0.65, true, "warm: a small change moves by amin"},
      {1, 0, 0, 0.5, true, "warm: a change just above 0.1"},
      {1, 0, 0, 0.5, true, "warm"},
      {0, 0, 1, 0.01, true, "alpha drop 0.5 -> 0.01 keeps last frame's red"},
      {0, 0, 1, 0.3, false, "off: the host input as it is"},
      {0, 0, 1, 0.32, true, "on again: cold"},
      {0, 0, 1, 0.34, true, "cold"},
      {0, 0, 1, 0.36, true, "warm again"},
  };
  double prev[4] = {0, 0, 0, 0};  // the pair starts cleared
  int counter = 0;
  bool wasOn = false;
  for (const auto& f : frames) {
    rig.Set("Edge_Smooth", f.on ? static_cast<float>(E) : 0.0f);
    const Image out = rig.Frame(Pixels(kRW, kRH, [&](int, int, float* p) { Straight(p, f.r, f.g, f.b, f.a); }));
    double expected[4];
    if (!f.on) {
      expected[0] = f.r * f.a;
      expected[1] = f.g * f.a;
      expected[2] = f.b * f.a;
      expected[3] = f.a;
    } else {
      if (!wasOn) counter = 2;
      const bool warm = counter < 1;
      const double k = std::clamp(Amin(E, kStep) + Smooth(0.1, 0.45, std::fabs(f.a - prev[3])), 0.0, 1.0);
      const double a = warm ? Mix(prev[3], f.a, k) : f.a;
      double col[3] = {0, 0, 0};
      if (f.a > 0.02) {
        col[0] = f.r, col[1] = f.g, col[2] = f.b;
      } else if (prev[3] > 0.001) {
        for (int c = 0; c < 3; ++c) col[c] = prev[c] / prev[3];
      }
      for (int c = 0; c < 3; ++c) prev[c] = Unorm8(col[c] * a);
      prev[3] = Unorm8(a);
      for (int c = 0; c < 4; ++c) expected[c] = prev[c];
      if (counter > 0) --counter;
    }
    wasOn = f.on;
    const float* p = out.at(kRW / 2, kRH / 2);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(p[c], expected[c], 0.6 / 255.0) << f.what << ", channel " << c;
  }
}

// A newly made stabilised-input pair starts as (0, 0, 0, 0): on the first
// frame an almost transparent region (whose colour comes from the previous
// frame) is black. The reveal history of a new reveal pair is 0 everywhere
// (its cold runs ignore the uncleared memory), also when the pairs are re-made
// at a new input size after frames of content.
TEST(InputStabilisation, NewPairsStartCleared) {
  const Image edges = Pixels(kRW, kRH, [](int x, int, float* p) {
    if (x < 32) Straight(p, 1, 1, 1, 1);
    else if (x < 48) Straight(p, 1, 1, 1, 0.01);
  });
  auto checkEdges = [&](const Image& out, const char* when) {
    for (int y = 0; y < kRH; ++y) {
      const float* opaque = out.at(10, y);
      const float* faint = out.at(40, y);
      const float* clear = out.at(56, y);
      for (int c = 0; c < 4; ++c) {
        EXPECT_NEAR(opaque[c], 1.0, 1e-6) << when;
        EXPECT_NEAR(faint[c], c == 3 ? Unorm8(0.01) : 0.0, 1e-6) << when << ", faint region channel " << c;
        EXPECT_EQ(clear[c], 0.0f) << when << ", clear region channel " << c;
      }
    }
  };
  {
    Rig rig(kInputProbe, kRW, kRH);
    ASSERT_TRUE(rig.ok());
    checkEdges(rig.Frame(edges), "first frame");
    for (int i = 0; i < 3; ++i) rig.Frame(Grey(kRW, kRH, 1.0));
    checkEdges(rig.Frame(edges, kStep, 72, 12), "first frame after a new input size");
  }
  {
    Rig rig(kRevealProbe, kRW, kRH);
    ASSERT_TRUE(rig.ok());
    rig.Set("Scope", 0.0f);
    rig.Set("Edge_Smooth", 0.0f);
    rig.Set("Motion_Mode", 1.0f);
    rig.Set("Motion", kRevealOnly);
    auto checkZero = [&](const Image& out, int w, int h, const char* when) {
      for (int y = 0; y < kRH; ++y) {
        for (int x = 0; x < kRW; ++x) {
          ASSERT_NEAR(out.at(x, y)[0], 0.0, 2e-3) << when << " history at " << x << "," << y;
          ASSERT_NEAR(out.at(x, y)[1], 0.0, 2e-3) << when << " raw at " << x << "," << y;
        }
      }
      EXPECT_NEAR(out.at(0, 0)[2] * 256.0, w, 0.3) << when;
      EXPECT_NEAR(out.at(0, 0)[3] * 256.0, h, 0.3) << when;
    };
    checkZero(rig.Frame(Grey(kRW, kRH, 0.8)), kRW, kRH, "first reveal frame");
    Image last;
    for (int i = 0; i < 6; ++i) last = rig.Frame(Grey(kRW, kRH, i % 2 == 0 ? 0.2 : 0.8));
    ASSERT_GT(last.at(kRW / 2, kRH / 2)[0], 0.9f) << "the history is full before the re-make";
    checkZero(rig.Frame(Grey(kRW, kRH, 0.2), kStep, 72, 12), 72, 12, "first frame after a new input size");
  }
}

// ---------------------------------------------------------------- motion reveal

// A changed 2 × 2 block gives n = 4 at its pixels, raw = smoothstep(2.5, 5,
// 4) = 0.648; a single changed pixel gives nothing. Then the history fades
// with its two-texel spread, using the previous frame's step for the decay.
TEST(MotionReveal, ChangedBlockCountsSinglePixelDoesNot) {
  Rig rig(kRevealProbe, kRW, kRH);
  ASSERT_TRUE(rig.ok());
  rig.Set("Scope", 0.0f);
  rig.Set("Edge_Smooth", 0.0f);
  rig.Set("Motion_Mode", 1.0f);
  rig.Set("Motion", kRevealOnly);
  const double thr = 0.14 - 0.11 * 0.6;
  const Image still = Grey(kRW, kRH, 0.2);
  const Image moved = Pixels(kRW, kRH, [](int x, int y, float* p) {
    const bool block = (x == 20 || x == 21) && (y == 3 || y == 4);
    const double g = block || (x == 45 && y == 4) ? 0.8 : 0.2;
    Straight(p, g, g, g, 1.0);
  });
  std::vector<double> hist(kRW * kRH, 0.0);
  Image prev8 = Stored8(still);
  for (int i = 0; i < 3; ++i) rig.Frame(still);

  const struct {
    const Image* input;
    double dt;
  } frames[] = {{&moved, kStep}, {&moved, 1.0 / 30.0}, {&moved, kStep}, {&moved, kStep}};
  double previousStep = kStep;
  int n = 0;
  for (const auto& f : frames) {
    ++n;
    const Image out = rig.Frame(*f.input, f.dt);
    const Image cur8 = Stored8(*f.input);
    const double decay = std::pow(0.92, 60.0 * static_cast<double>(static_cast<float>(previousStep)));
    const RevealResult ref = RevealStep(cur8, prev8, hist, thr, decay, true);
    hist = ref.hist;
    prev8 = cur8;
    previousStep = f.dt;
    for (int y = 0; y < kRH; ++y) {
      for (int x = 0; x < kRW; ++x) {
        const size_t i = static_cast<size_t>(y * kRW + x);
        EXPECT_NEAR(out.at(x, y)[1], ref.raw[i], 4e-3) << "frame " << n << " raw at " << x << "," << y;
        EXPECT_NEAR(out.at(x, y)[0], ref.hist[i], 4e-3) << "frame " << n << " history at " << x << "," << y;
      }
    }
    if (n == 1) {
      EXPECT_NEAR(out.at(20, 3)[1], 0.648, 4e-3);
      EXPECT_NEAR(out.at(21, 4)[1], 0.648, 4e-3);
      EXPECT_NEAR(out.at(45, 4)[1], 0.0, 2e-3) << "a single changed pixel";
    }
  }
}

// A change registers when max(|Δluma|, 0.8·|Δalpha|) ≥ 0.14 − 0.11·Motion_Sens;
// over black only the alpha term can. Whole-frame changes give n = 9.
TEST(MotionReveal, AlphaOverBlackAndSensitivity) {
  Rig rig(kRevealProbe, kRW, kRH);
  ASSERT_TRUE(rig.ok());
  rig.Set("Scope", 0.0f);
  rig.Set("Edge_Smooth", 0.0f);
  rig.Set("Motion_Mode", 1.0f);
  rig.Set("Motion", kRevealOnly);
  for (int i = 0; i < 3; ++i) rig.Frame(Grey(kRW, kRH, 0.0, 0.2));
  // Values are whole steps of 1/255 so the 8-bit copy holds them exactly.
  const struct {
    float sens;
    bool black;
    int from, to;
    bool registers;
  } cases[] = {
      {0.0f, true, 51, 102, true},   // 0.8·0.2 = 0.16 ≥ 0.14
      {0.0f, true, 51, 92, false},   // 0.8·0.161 = 0.129
      {1.0f, true, 51, 63, true},    // 0.8·0.047 = 0.038 ≥ 0.03
      {1.0f, true, 51, 59, false},   // 0.8·0.031 = 0.025
      {0.6f, true, 102, 78, true},   // 0.8·0.094 = 0.075 ≥ 0.074, a drop
      {0.6f, true, 51, 73, false},   // 0.8·0.086 = 0.069
      {0.0f, false, 51, 92, true},   // luma 0.161 ≥ 0.14
      {0.0f, false, 51, 85, false},  // luma 0.133
  };
  for (const auto& c : cases) {
    rig.Set("Motion_Sens", c.sens);
    auto input = [&](int level) {
      return c.black ? Grey(kRW, kRH, 0.0, level / 255.0) : Grey(kRW, kRH, level / 255.0, 1.0);
    };
    rig.Frame(input(c.from));
    const Image out = rig.Frame(input(c.to));
    EXPECT_NEAR(out.at(kRW / 2, kRH / 2)[1], c.registers ? 1.0 : 0.0, 2e-3)
        << (c.black ? "alpha over black " : "opaque grey ") << c.from << " -> " << c.to << ", Motion_Sens "
        << c.sens;
  }
}

// The reveal is warm only when its own and the input stabilisation's
// counters both allow: switching it on while stabilisation is long warm,
// switching it off and on, and re-making the stabilised pair (new input
// size) each give two cold frames. A visible 2 × 2 block in a padded input
// lands on its texels of the hardware-sized reveal field.
TEST(MotionReveal, WarmOnlyAfterBothCountersAllow) {
  Rig rig(kRevealProbe, kRW, kRH);
  ASSERT_TRUE(rig.ok());
  rig.Set("Scope", 1.0f);
  rig.Set("Edge_Smooth", 0.8f);
  const Image a = Grey(kRW, kRH, 0.2), b = Grey(kRW, kRH, 0.8);
  for (int i = 0; i < 4; ++i) rig.Frame(a);  // stabilisation warm, reveal off
  int flip = 0;
  auto next = [&](int hw = 0, int hh = 0) { return rig.Frame(flip++ % 2 == 0 ? b : a, kStep, hw, hh); };
  auto rawAtCentre = [&](const Image& out) { return out.at(kRW / 2, kRH / 2)[1]; };

  rig.Set("Motion_Mode", 1.0f);
  rig.Set("Motion", kRevealOnly);
  EXPECT_NEAR(rawAtCentre(next()), 0.0, 2e-3) << "reveal switched on: cold";
  EXPECT_NEAR(rawAtCentre(next()), 0.0, 2e-3) << "second reveal frame: cold";
  EXPECT_NEAR(rawAtCentre(next()), 1.0, 4e-3) << "third reveal frame: warm";

  rig.Set("Motion_Mode", 0.0f);
  next();
  rig.Set("Motion_Mode", 1.0f);
  EXPECT_NEAR(rawAtCentre(next()), 0.0, 2e-3) << "on again: cold";
  EXPECT_NEAR(rawAtCentre(next()), 0.0, 2e-3) << "on again, second frame: cold";
  EXPECT_NEAR(rawAtCentre(next()), 1.0, 4e-3) << "on again, third frame: warm";

  Image out = next(72, 12);
  EXPECT_NEAR(rawAtCentre(out), 0.0, 2e-3) << "new input size: cold";
  EXPECT_NEAR(out.at(0, 0)[2] * 256.0, 72.0, 0.3) << "reveal field follows the hardware size";
  EXPECT_NEAR(out.at(0, 0)[3] * 256.0, 12.0, 0.3);
  EXPECT_NEAR(rawAtCentre(next(72, 12)), 0.0, 2e-3) << "new input size, second frame: cold";

  // Third frame at the new size: a 2 × 2 block of the visible picture.
  const Image block = Pixels(kRW, kRH, [&](int x, int y, float* p) {
    const double g = (x == 30 || x == 31) && (y == 5 || y == 6) ? 0.8 : 0.2;
    Straight(p, g, g, g, 1.0);
  });
  rig.Frame(a, kStep, 72, 12);
  out = rig.Frame(block, kStep, 72, 12);
  for (int y = 0; y < kRH; ++y) {
    for (int x = 0; x < kRW; ++x) {
      const bool inBlock = (x == 30 || x == 31) && (y == 5 || y == 6);
      EXPECT_NEAR(out.at(x, y)[1], inBlock ? 0.648 : 0.0, 4e-3) << "raw at " << x << "," << y;
    }
  }
}
