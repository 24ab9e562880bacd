// The grid-skin effect run in-process on llvmpipe and compared with a CPU
// computation of its formulas on pixels whose answer does not depend on the
// blurred field: flat body interiors, the open backdrop, grid-line profiles,
// and the Mix, Scope, Glitter and motion-reveal edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gl_support.h"
#include "image_checks.h"
#include "kit/animation_clock.h"
#include "plugin/imag_gridskin.h"

using qor::host::Image;
using qortest::EffectRunner;

namespace {

// 240 rows: a Grid of 8 gives cells of exactly 30 pixels. The field is then
// 480 x 360, 1.5 field texels per pixel.
constexpr int kW = 320;
constexpr int kH = 240;

// ---------------------------------------------------------------------------
// CPU side of the formulas, in single precision like the shader.

using RGB = std::array<float, 3>;

float Fract(float x) { return x - std::floor(x); }
float Clamp01(float x) { return std::min(std::max(x, 0.0f), 1.0f); }
float Smooth(float a, float b, float x) {
  const float t = Clamp01((x - a) / (b - a));
  return t * t * (3.0f - 2.0f * t);
}
float Mix(float a, float b, float t) { return a + (b - a) * t; }
RGB Mix(const RGB& a, const RGB& b, float t) {
  return {Mix(a[0], b[0], t), Mix(a[1], b[1], t), Mix(a[2], b[2], t)};
}
RGB Scale(const RGB& c, float k) { return {c[0] * k, c[1] * k, c[2] * k}; }
float Luma(const RGB& c) { return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2]; }

float Hash11(float p) {
  p = Fract(p * 0.1031f);
  p *= p + 33.33f;
  p *= p + p;
  return Fract(p);
}
// The library's precise order of operations (a float multiply-add rounds
// twice here, on x86-64 without FMA, as in a precise shader expression).
float Hash21(float x, float y) {
  float a = Fract(x * 0.1031f), b = Fract(y * 0.1031f), c = Fract(x * 0.1031f);
  const float d = a * (b + 33.33f) + (a + 33.33f) * (a + b);
  a += d;
  b += d;
  c += d;
  return Fract((a + b) * c);
}
RGB HueRGB(float h, float sat) {
  h = Fract(h);
  const float offsets[3] = {0.0f, 2.0f / 3.0f, 1.0f / 3.0f};
  RGB out{};
  for (int i = 0; i < 3; ++i) {
    const float p = std::fabs(Fract(h + offsets[i]) * 6.0f - 3.0f);
    out[static_cast<size_t>(i)] = Mix(1.0f, Clamp01(p - 1.0f), sat);
  }
  return out;
}

// The effect's own parameters, at their defaults.
struct Knobs {
  float grid = 32.0f, line = 0.5f, wrap = 0.7f, rainbow = 0.7f, glitter = 0.5f, collage = 0.5f, background = 0.0f,
        volume = 0.0f, mix = 1.0f;
};

// What the analysis field holds at a pixel the reference may judge: deep
// inside the body (mask 1, wide blur 1, no gradient) or far from it (mask 0,
// wide blur 0), or, in the full-frame scope, everywhere.
struct FlatField {
  float mask;
  float wideBlur;
};

// The five hash values one pixel of the effect draws on.
struct PixelHashes {
  float sparkle;  // hash21(cell + floor(8 time))
  float cellHue;  // hash21(cell)
  float grain;    // hash21(gl_FragCoord.xy + floor(24 time))
  float bar;      // hash21((row, floor(5 time)))
  float rowHue;   // hash11(row)
};

// One output pixel of the effect where the field is flat (its gradient is 0),
// following the effect's description step by step.
std::array<float, 4> ReferencePixel(int x, int y, int w, int h, float time, const Knobs& k, const float* inputPM,
                                    const FlatField& field, const PixelHashes& hash) {
  const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
  const float a = inputPM[3];
  const RGB s = a > 1e-4f ? RGB{inputPM[0] / a, inputPM[1] / a, inputPM[2] / a} : RGB{0, 0, 0};
  const float L = Luma(s);
  const float m = field.mask;

  // Grid over the flat field: only the lift over the body's height remains.
  const float qx = u * (static_cast<float>(w) / h);
  const float qy = v + (field.wideBlur - 0.5f) * 0.03f * k.wrap;
  const float fx = std::fabs(Fract(qx * k.grid) - 0.5f), fy = std::fabs(Fract(qy * k.grid) - 0.5f);
  const float lw = (0.6f + 1.8f * k.line) * (1.0f / h) * k.grid;
  float ln = std::max(Smooth(0.5f - lw, 0.5f - 0.4f * lw, fx), Smooth(0.5f - lw, 0.5f - 0.4f * lw, fy));
  ln *= Smooth(0.3f, 0.45f, field.wideBlur);

  const RGB rb = Scale(HueRGB(1.2f * u - 0.6f * v + 0.02f * time, 0.85f), 0.35f + 0.9f * L);
  RGB body = Mix(s, Mix(s, rb, 0.8f), k.rainbow * Smooth(0.25f, 0.6f, L));

  const float sparkle = hash.sparkle >= 1.0f - 0.1f * k.glitter ? 1.0f : 0.0f;
  body = Mix(body, HueRGB(hash.cellHue, 0.6f), sparkle * m);

  const float g = 0.82f + (hash.grain - 0.5f) * 0.08f;
  const RGB grey{g, g, g};
  const float panel = (std::fabs(u - 0.5f) <= 0.43f && std::fabs(v - 0.45f) <= 0.38f) ? 1.0f : 0.0f;
  RGB bg = Mix(grey, Mix(grey, RGB{0.35f, 0.5f, 0.8f}, 0.85f), panel * k.collage);
  const float bar = (hash.bar >= 0.985f ? 1.0f : 0.0f) * (1.0f - m) * k.collage;
  bg = Mix(bg, HueRGB(hash.rowHue, 0.8f), 0.7f * bar);

  RGB col = Mix(Mix(bg, body, a), body, m);
  col = Mix(col, RGB{1, 1, 1}, ln);

  // Output stage; vol3D leaves a flat field's colour as it is.
  const RGB clamped{Clamp01(col[0]), Clamp01(col[1]), Clamp01(col[2])};
  const RGB c = Mix(s, clamped, k.mix);
  const float aa = Mix(a, Clamp01(std::max(std::max(a, m), std::max(ln, k.background))), k.mix);
  std::array<float, 4> out{};
  for (size_t i = 0; i < 3; ++i) out[i] = std::min(Clamp01(c[i] * aa), aa);
  out[3] = aa;
  return out;
}

// The library's hashes exactly as the GPU computes them for every pixel of a
// w x h picture at a given animation time, read back from a probe effect.
// The reference then decides glitter, grain and bars on the very values the
// effect saw: a hash that float rounding moves across a threshold on the CPU
// cannot make a false failure.
const char* kHashProbe = R"(// probe: no inertia; the effect's hashes at this pixel
void main()
{
    vec2 cell = floor(gl_FragCoord.xy / 2.0);
    float row = floor(90.0 * (i_uv.y / maxUV.y));
    if (Which < 0.5)
        fragColor = vec4(hash21(cell + K8), hash21(cell), hash21(gl_FragCoord.xy + K24), hash21(vec2(row, K5)));
    else
        fragColor = vec4(hash11(row), 0.0, 0.0, 1.0);
}
)";

class GpuHashes {
 public:
  GpuHashes(int w, int h) : probe_(Options(), w, h) { probe_.Upload(Image(w, h), true); }
  // Reads the hashes for this animation time; false when the probe fails.
  bool Compute(float time) {
    bool ok = probe_.ok() && probe_.SetParam("K8", std::floor(8.0f * time)) &&
              probe_.SetParam("K24", std::floor(24.0f * time)) && probe_.SetParam("K5", std::floor(5.0f * time));
    for (int which = 0; which < 2; ++which) {
      ok = ok && probe_.SetParam("Which", static_cast<float>(which)) && probe_.Frame();
      planes_[which] = probe_.Read();
    }
    return ok;
  }
  PixelHashes At(int x, int y) const {
    const float* p = planes_[0].at(x, y);
    return PixelHashes{p[0], p[1], p[2], p[3], planes_[1].at(x, y)[0]};
  }

 private:
  static ProbeOptions Options() {
    ProbeOptions o;
    o.source = kHashProbe;
    o.ownParams = {"K8", "K24", "K5", "Which"};
    return o;
  }
  EffectRunner probe_;
  Image planes_[2];
};

// ---------------------------------------------------------------------------
// Pictures and runs.

// Opaque everywhere, three flat colours side by side: dark (below the
// rainbow's threshold), mid (partly tinted) and bright (fully tinted).
Image OpaquePatches(int w, int h) {
  return qortest::MakeImage(w, h, [](float u, float, float* p) {
    const RGB c = u < 0.33f ? RGB{0.2f, 0.1f, 0.05f} : u < 0.66f ? RGB{0.5f, 0.45f, 0.3f} : RGB{0.95f, 0.9f, 0.8f};
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
    p[3] = 1.0f;
  });
}
Image OpaqueFlat(int w, int h) {
  return qortest::MakeImage(w, h, [](float, float, float* p) {
    p[0] = 0.7f;
    p[1] = 0.55f;
    p[2] = 0.3f;
    p[3] = 1.0f;
  });
}
Image Transparent(int w, int h) { return Image(w, h); }

// An opaque, bright rectangle of a body on transparency; pixel bounds below.
constexpr int kBodyX0 = 100, kBodyX1 = 220, kBodyY0 = 60, kBodyY1 = 180;
Image BodyRectangle(int w, int h) {
  Image img(w, h);
  for (int y = kBodyY0; y < kBodyY1; ++y) {
    for (int x = kBodyX0; x < kBodyX1; ++x) {
      float* p = img.at(x, y);
      p[0] = 0.9f;
      p[1] = 0.8f - 0.002f * (y - kBodyY0);
      p[2] = 0.6f;
      p[3] = 1.0f;
    }
  }
  return img;
}
// The wide blur reaches 21 field texels (14 pixels here); 25 pixels keep
// well clear of it, so the field is exactly 1 inside and 0 outside.
std::optional<FlatField> BodyRectangleField(int x, int y) {
  constexpr int margin = 25;
  if (x >= kBodyX0 + margin && x < kBodyX1 - margin && y >= kBodyY0 + margin && y < kBodyY1 - margin) {
    return FlatField{1.0f, 1.0f};
  }
  if (x < kBodyX0 - margin || x >= kBodyX1 + margin || y < kBodyY0 - margin || y >= kBodyY1 + margin) {
    return FlatField{0.0f, 0.0f};
  }
  return std::nullopt;
}

bool SetKnobs(EffectRunner& r, const Knobs& k) {
  return r.SetParam("Grid", k.grid) && r.SetParam("Line", k.line) && r.SetParam("Wrap", k.wrap) &&
         r.SetParam("Rainbow", k.rainbow) && r.SetParam("Glitter", k.glitter) && r.SetParam("Collage", k.collage) &&
         r.SetParam("Background", k.background) && r.SetParam("Volume_3D", k.volume) && r.SetParam("Mix", k.mix);
}

// Inertia 0 and no input stabilisation: the effect reads the exact float
// input at undisplaced coordinates.
std::unique_ptr<EffectRunner> ExactRunner(const Knobs& k, int w = kW, int h = kH) {
  auto r = std::make_unique<EffectRunner>(std::make_unique<IMAG_GridSkin>(), w, h);
  if (!r->ok()) return r;
  EXPECT_TRUE(SetKnobs(*r, k));
  EXPECT_TRUE(r->SetParam("Inertia", 0.0f));
  EXPECT_TRUE(r->SetParam("Edge_Smooth", 0.0f));
  return r;
}

// The animation time the last frame was drawn with.
float FrameTime(EffectRunner& r) { return r.effect().GetClock().State().time; }

// With the demo clock the animation follows host time, so a test can pick
// moments and two instances agree on the time; the switch is read once per
// process, by its first frame. Without it (a plain run of the whole binary,
// where an earlier test drew first) the reference still uses the time that
// was actually sent, and the tests that compare two runs skip.
void SelectDemoClock() { setenv("FX_DEMO_CLOCK", "1", 1); }

// Every pixel: finite, within 0..1, rgb no brighter than alpha.
void ExpectValidPremultiplied(const Image& img, const std::string& what) {
  int bad = 0;
  std::string first;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const float* p = img.at(x, y);
      bool ok = true;
      for (int c = 0; c < 4; ++c) ok = ok && std::isfinite(p[c]) && p[c] >= 0.0f && p[c] <= 1.0f;
      for (int c = 0; c < 3; ++c) ok = ok && p[c] <= p[3] + 1e-6f;
      if (!ok && bad++ == 0) {
        std::ostringstream s;
        s << "(" << x << "," << y << ") = " << p[0] << " " << p[1] << " " << p[2] << " " << p[3];
        first = s.str();
      }
    }
  }
  EXPECT_EQ(bad, 0) << what << ": first invalid pixel " << first;
}

struct Comparison {
  int checked = 0;
  int mismatched = 0;
  std::string first;
};

Comparison CompareWithReference(const Image& out, const Image& in, float time, const Knobs& k,
                                const std::function<std::optional<FlatField>(int, int)>& fieldAt,
                                const GpuHashes& hashes, float tolerance) {
  Comparison cmp;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const std::optional<FlatField> field = fieldAt(x, y);
      if (!field) continue;
      const std::array<float, 4> e =
          ReferencePixel(x, y, out.width, out.height, time, k, in.at(x, y), *field, hashes.At(x, y));
      ++cmp.checked;
      const float* p = out.at(x, y);
      float worst = 0.0f;
      for (size_t c = 0; c < 4; ++c) worst = std::max(worst, std::fabs(p[c] - e[c]));
      if (worst > tolerance && cmp.mismatched++ == 0) {
        std::ostringstream s;
        s << "(" << x << "," << y << ") got " << p[0] << " " << p[1] << " " << p[2] << " " << p[3] << ", expected "
          << e[0] << " " << e[1] << " " << e[2] << " " << e[3];
        cmp.first = s.str();
      }
    }
  }
  return cmp;
}

// Premultiplied values on the 8-bit grid, so the RGBA8 stabilised input
// copies them exactly.
void QuantiseTo8Bit(Image& img) {
  for (float& v : img.rgba) v = std::round(v * 255.0f) / 255.0f;
}

}  // namespace

// ---------------------------------------------------------------------------

class GridSkinEffect : public ::testing::Test {
 protected:
  void SetUp() override {
    SelectDemoClock();
    qortest::Context();
  }
};

// The whole picture wherever the field is flat, for a table of settings and
// inputs: body colour with rainbow and glitter, straight and lifted grid
// lines, the grey backdrop with panel and glitch bars, the full-frame scope,
// Mix and the relighting that a flat field leaves alone.
TEST_F(GridSkinEffect, MatchesTheFormulasWhereTheFieldIsFlat) {
  enum class Scene { OpaquePatches, OpaqueFlat, Transparent, BodyRectangle };
  struct Case {
    const char* name;
    Scene scene;
    Knobs knobs;
    float scope;  // 0 "Full Frame", 1 "Person"
    double hostTime;
  };
  auto knobs = [](std::function<void(Knobs&)> set) {
    Knobs k;
    set(k);
    return k;
  };
  const Case cases[] = {
      {"body tint without glitter, straight grid", Scene::OpaquePatches,
       knobs([](Knobs& k) { k.glitter = 0.0f; k.wrap = 0.0f; }), 1.0f, 1.3},
      {"Grid 8, Line 1, no tint: the input with white lines", Scene::OpaquePatches,
       knobs([](Knobs& k) { k.grid = 8.0f; k.line = 1.0f; k.wrap = 0.0f; k.rainbow = 0.0f; k.glitter = 0.0f; }),
       1.0f, 0.0},
      {"Wrap 1 lifts the grid over the body, full tint and glitter", Scene::OpaquePatches,
       knobs([](Knobs& k) { k.grid = 20.0f; k.wrap = 1.0f; k.rainbow = 1.0f; k.glitter = 1.0f; }), 1.0f, 7.77},
      {"Line 0 and the finest grid", Scene::OpaquePatches,
       knobs([](Knobs& k) { k.grid = 120.0f; k.line = 0.0f; k.glitter = 1.0f; }), 1.0f, 2.2},
      {"Mix 0.5 halves the way back to the input", Scene::OpaquePatches,
       knobs([](Knobs& k) { k.mix = 0.5f; k.rainbow = 1.0f; k.glitter = 1.0f; }), 1.0f, 0.6},
      {"Volume 3D over an edge-free body changes nothing", Scene::OpaqueFlat,
       knobs([](Knobs& k) { k.volume = 1.0f; k.glitter = 1.0f; }), 1.0f, 3.1},
      {"Background 1, Collage 0: plain grey grain", Scene::Transparent,
       knobs([](Knobs& k) { k.background = 1.0f; k.collage = 0.0f; }), 1.0f, 4.0},
      {"Background 1, Collage 1: blue panel and glitch bars", Scene::Transparent,
       knobs([](Knobs& k) { k.background = 1.0f; k.collage = 1.0f; }), 1.0f, 1.85},
      {"Background 0.4, Collage 0.6: a translucent backdrop", Scene::Transparent,
       knobs([](Knobs& k) { k.background = 0.4f; k.collage = 0.6f; }), 1.0f, 5.5},
      {"Background 0: nothing where the input is transparent", Scene::Transparent, Knobs{}, 1.0f, 1.0},
      {"Full Frame: mask 1 everywhere, glitter over the whole frame", Scene::Transparent,
       knobs([](Knobs& k) { k.grid = 16.0f; k.glitter = 1.0f; k.collage = 1.0f; k.background = 1.0f; }), 0.0f, 9.1},
      {"Full Frame over an opaque picture", Scene::OpaquePatches,
       knobs([](Knobs& k) { k.glitter = 1.0f; k.collage = 1.0f; }), 0.0f, 0.35},
      {"a body on the backdrop: inside and far outside", Scene::BodyRectangle,
       knobs([](Knobs& k) { k.background = 1.0f; k.collage = 1.0f; k.glitter = 1.0f; k.rainbow = 1.0f; k.wrap = 0.5f; }),
       1.0f, 0.0},
  };

  // One instance for every case: with Inertia 0 and no edge smoothing no
  // frame carries anything over to the next that could change the answer.
  auto runner = ExactRunner(Knobs{});
  ASSERT_TRUE(runner->ok());
  GpuHashes hashes(kW, kH);
  int barPixelsSeen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SetKnobs(*runner, c.knobs));
    ASSERT_TRUE(runner->SetParam("Scope", c.scope));
    Image input;
    std::function<std::optional<FlatField>(int, int)> fieldAt;
    switch (c.scene) {
      case Scene::OpaquePatches:
        input = OpaquePatches(kW, kH);
        fieldAt = [](int, int) { return std::optional<FlatField>(FlatField{1.0f, 1.0f}); };
        break;
      case Scene::OpaqueFlat:
        input = OpaqueFlat(kW, kH);
        fieldAt = [](int, int) { return std::optional<FlatField>(FlatField{1.0f, 1.0f}); };
        break;
      case Scene::Transparent:
        input = Transparent(kW, kH);
        fieldAt = [scope = c.scope](int, int) {
          return std::optional<FlatField>(scope < 0.5f ? FlatField{1.0f, 1.0f} : FlatField{0.0f, 0.0f});
        };
        break;
      case Scene::BodyRectangle:
        input = BodyRectangle(kW, kH);
        fieldAt = BodyRectangleField;
        break;
    }
    runner->Upload(input, true);
    runner->SetTime(c.hostTime);
    ASSERT_TRUE(runner->Frame());
    const Image out = runner->Read();
    ExpectValidPremultiplied(out, c.name);
    const float time = FrameTime(*runner);
    ASSERT_TRUE(hashes.Compute(time));
    const Comparison cmp = CompareWithReference(out, input, time, c.knobs, fieldAt, hashes, 2e-3f);
    EXPECT_GT(cmp.checked, 5000);
    EXPECT_EQ(cmp.mismatched, 0) << cmp.mismatched << " of " << cmp.checked << " pixels differ at time " << time
                                 << "; first " << cmp.first;
    if (c.knobs.collage > 0.0f && c.scope > 0.5f) {
      for (int y = 0; y < kH; ++y) {
        if (hashes.At(0, y).bar >= 0.985f) ++barPixelsSeen;
      }
    }
  }
  // The chosen host times put glitch bars into the picture, so the bars'
  // colours were compared too (only certain with the demo clock).
  if (ffglqs::HostTimeClockSelected()) {
    EXPECT_GT(barPixelsSeen, 0);
  }
}

// The hashes the reference takes from the GPU follow the library's
// formulas bit for bit: they are precise, so the CPU's float arithmetic in
// the same order rounds exactly as the shader's (a driver that fused or
// reordered them would move about one value in seven, and with them the
// glitter cells and glitch bars on their thresholds).
TEST_F(GridSkinEffect, GpuHashesFollowTheLibraryFormulas) {
  const float time = 7.3f;
  GpuHashes hashes(kW, kH);
  ASSERT_TRUE(hashes.Compute(time));
  auto near = [](float a, float b) { return a == b; };
  int total = 0, off = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const PixelHashes gpu = hashes.At(x, y);
      const float cx = std::floor((x + 0.5f) / 2.0f), cy = std::floor((y + 0.5f) / 2.0f);
      const float row = std::floor(90.0f * (y + 0.5f) / kH);
      const float k8 = std::floor(8.0f * time), k24 = std::floor(24.0f * time), k5 = std::floor(5.0f * time);
      const bool agree[5] = {near(gpu.sparkle, Hash21(cx + k8, cy + k8)), near(gpu.cellHue, Hash21(cx, cy)),
                             near(gpu.grain, Hash21(x + 0.5f + k24, y + 0.5f + k24)),
                             near(gpu.bar, Hash21(row, k5)), near(gpu.rowHue, Hash11(row))};
      for (bool a : agree) {
        ++total;
        if (!a) ++off;
      }
    }
  }
  EXPECT_EQ(off, 0) << off << " of " << total << " hash values disagree";
}

// Grid 8 with Line 1: a line is fully white within 0.96 pixels of the cell
// border and gone 2.4 pixels from it, on both sides and on both axes. A
// picture 236 rows high gives 29.5-pixel cells, so pixel centres fall at
// 0, 0.5, 1, 1.5, 2 and 2.5 pixels from the borders.
TEST_F(GridSkinEffect, GridEightLineOneProfileInPixels) {
  constexpr int w = 300, h = 236;
  Knobs k;
  k.grid = 8.0f;
  k.line = 1.0f;
  k.wrap = 0.0f;
  k.rainbow = 0.0f;
  k.glitter = 0.0f;
  auto runner = ExactRunner(k, w, h);
  ASSERT_TRUE(runner->ok());
  // Opaque black: the output is the line coverage itself.
  runner->Upload(qortest::MakeImage(w, h, [](float, float, float* p) { p[3] = 1.0f; }), true);
  ASSERT_TRUE(runner->Frame());
  const Image out = runner->Read();
  ExpectValidPremultiplied(out, "line profile");

  const float cell = h / 8.0f;
  auto distance = [cell](int i) {
    const float centre = i + 0.5f;
    return std::fabs(centre - std::round(centre / cell) * cell);
  };
  auto profile = [](float d) { return Smooth(2.4f, 0.96f, d); };
  // Along a row through a cell centre only the vertical lines count, and
  // along a column through a cell centre only the horizontal ones.
  const int midRow = static_cast<int>(cell * 1.5f), midColumn = static_cast<int>(cell * 2.5f);
  int full = 0, none = 0, between = 0;
  for (int x = 0; x < w; ++x) {
    const float d = distance(x), got = out.at(x, midRow)[0];
    if (d <= 0.96f) {
      EXPECT_NEAR(got, 1.0f, 1e-4f) << "column " << x << " at " << d << " px";
      ++full;
    } else if (d >= 2.4f) {
      EXPECT_NEAR(got, 0.0f, 1e-4f) << "column " << x << " at " << d << " px";
      ++none;
    } else {
      EXPECT_NEAR(got, profile(d), 2e-3f) << "column " << x << " at " << d << " px";
      ++between;
    }
  }
  for (int y = 0; y < h; ++y) {
    const float d = distance(y), got = out.at(midColumn, y)[1];
    const float want = d <= 0.96f ? 1.0f : d >= 2.4f ? 0.0f : profile(d);
    EXPECT_NEAR(got, want, d <= 0.96f || d >= 2.4f ? 1e-4f : 2e-3f) << "row " << y << " at " << d << " px";
  }
  EXPECT_GT(full, 10);
  EXPECT_GT(between, 10);
  EXPECT_GT(none, 100);
  // Coverage is opaque everywhere: alpha is the input's 1.
  for (int x = 0; x < w; ++x) EXPECT_FLOAT_EQ(out.at(x, midRow)[3], 1.0f);
}

// Mix 0 hands the input back, colour and alpha, whatever else is set; with
// Inertia 0 and the exact float input that is bit-for-bit the picture.
TEST_F(GridSkinEffect, MixZeroReturnsTheInput) {
  const Image input = qor::host::RenderDemoPerformer(3.0, kW, kH);
  Knobs k;
  k.mix = 0.0f;
  k.background = 1.0f;
  k.collage = 1.0f;
  k.glitter = 1.0f;
  k.volume = 1.0f;
  k.grid = 120.0f;
  k.line = 1.0f;
  for (float scope : {1.0f, 0.0f}) {
    SCOPED_TRACE(scope > 0.5f ? "Person" : "Full Frame");
    auto runner = ExactRunner(k);
    ASSERT_TRUE(runner->ok());
    ASSERT_TRUE(runner->SetParam("Scope", scope));
    runner->Upload(input, true);
    for (int i = 0; i < 3; ++i) {
      runner->SetTime(0.5 + i / 30.0);
      ASSERT_TRUE(runner->Frame());
      const Image out = runner->Read();
      // Colour below the alpha guard of 1e-4 is black; it is at most alpha.
      // Otherwise only llvmpipe's filter weights at texel centres, a few
      // 1e-6 off 0 and 1, stand between the two.
      float worst = 0.0f;
      for (size_t j = 0; j < input.rgba.size(); ++j) {
        const float alpha = input.rgba[j | 3];
        const float allowed = alpha > 1e-4f ? 3e-5f : alpha + 3e-5f;
        worst = std::max(worst, std::fabs(out.rgba[j] - input.rgba[j]) - allowed);
      }
      EXPECT_LE(worst, 0.0f) << "frame " << i;
    }
  }
}

// A performer that stands still has no inertia displacement, so Inertia 2
// gives exactly the picture of Inertia 0 on every frame, from the first one
// on; a walking one is displaced (the effect rides the body's spring lag),
// which shows the comparison can fail.
TEST_F(GridSkinEffect, InertiaMovesTheEffectOnlyWhenThePerformerMoves) {
  if (!ffglqs::HostTimeClockSelected()) GTEST_SKIP() << "compares runs at one animation time: needs the demo clock";
  Knobs k;
  k.rainbow = 0.0f;  // nothing below depends on time
  k.glitter = 0.0f;
  k.wrap = 1.0f;
  for (bool walking : {false, true}) {
    SCOPED_TRACE(walking ? "walking" : "still");
    auto fixed = ExactRunner(k);
    auto springy = ExactRunner(k);
    ASSERT_TRUE(fixed->ok() && springy->ok());
    ASSERT_TRUE(springy->SetParam("Inertia", 2.0f));
    float largest = 0.0f;
    for (int i = 0; i < 6; ++i) {
      const double t = walking ? 1.2 + i / 15.0 : 3.0;
      const Image input = qor::host::RenderDemoPerformer(t, kW, kH);
      for (EffectRunner* r : {fixed.get(), springy.get()}) {
        r->Upload(input, true);
        r->SetTime(i / 15.0);
        ASSERT_TRUE(r->Frame());
      }
      const float difference = qortest::MaxAbsDifference(fixed->Read(), springy->Read());
      if (!walking) {
        EXPECT_LE(difference, 1e-5f) << "frame " << i;
      }
      largest = std::max(largest, difference);
    }
    if (walking) {
      EXPECT_GT(largest, 0.1f) << "a walking performer should drag the effect with it";
    }
  }
}

// Grid lines count as coverage: in the margin around the body, where the
// input is transparent and no backdrop is asked for, the picture is visible
// exactly on the lines. With Wrap 0 those lines are the straight P-space
// grid, so a pixel 2.4 pixels or more from every grid line stays empty.
TEST_F(GridSkinEffect, LinesStayVisibleInTheMarginAroundTheBody) {
  Knobs k;
  k.wrap = 0.0f;
  k.grid = 24.0f;  // 10-pixel cells
  k.line = 1.0f;
  auto runner = ExactRunner(k);
  ASSERT_TRUE(runner->ok());
  const Image input = BodyRectangle(kW, kH);
  runner->Upload(input, true);
  ASSERT_TRUE(runner->Frame());
  const Image out = runner->Read();
  ExpectValidPremultiplied(out, "margin");

  const float cell = kH / 24.0f;
  auto distance = [cell](int i) {
    const float centre = i + 0.5f;
    return std::fabs(centre - std::round(centre / cell) * cell);
  };
  int onLineVisible = 0, offLine = 0;
  for (int y = kBodyY0 - 8; y < kBodyY1 + 8; ++y) {
    for (int x = kBodyX0 - 8; x < kBodyX1 + 8; ++x) {
      const bool inBody = x >= kBodyX0 && x < kBodyX1 && y >= kBodyY0 && y < kBodyY1;
      if (inBody) continue;
      const float d = std::min(distance(x), distance(y));
      const float alpha = out.at(x, y)[3];
      if (d >= 2.4f) {
        EXPECT_EQ(alpha, 0.0f) << "(" << x << "," << y << ") " << d << " px from the nearest line";
        ++offLine;
      } else if (d <= 0.96f && alpha > 0.5f) {
        ++onLineVisible;
      }
    }
  }
  EXPECT_GT(offLine, 200);
  EXPECT_GT(onLineVisible, 100) << "no grid line shows in the margin";
}

// The backdrop's grain is a per-pixel hash around 0.82 that changes 24
// times a second; it is grey, and opaque at Background 1.
TEST_F(GridSkinEffect, GreyGrainStaysAroundPointEightTwo) {
  Knobs k;
  k.background = 1.0f;
  k.collage = 0.0f;
  auto runner = ExactRunner(k);
  ASSERT_TRUE(runner->ok());
  runner->Upload(Transparent(kW, kH), true);
  runner->SetTime(2.0);
  ASSERT_TRUE(runner->Frame());
  const Image first = runner->Read();
  const float t0 = FrameTime(*runner);
  runner->SetTime(2.0 + 1.0 / 24.0 + 0.001);
  ASSERT_TRUE(runner->Frame());
  const Image second = runner->Read();
  const float t1 = FrameTime(*runner);

  double sum = 0.0;
  float lo = 1.0f, hi = 0.0f;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const float* p = first.at(x, y);
      ASSERT_EQ(p[3], 1.0f);
      ASSERT_EQ(p[0], p[1]);
      ASSERT_EQ(p[1], p[2]);
      sum += p[0];
      lo = std::min(lo, p[0]);
      hi = std::max(hi, p[0]);
    }
  }
  EXPECT_NEAR(sum / (kW * kH), 0.82, 0.003);
  EXPECT_GE(lo, 0.78f);
  EXPECT_LE(hi, 0.86f);
  EXPECT_GT(hi - lo, 0.07f);
  if (std::floor(24.0f * t0) != std::floor(24.0f * t1)) {
    EXPECT_GT(qortest::MaxAbsDifference(first, second), 0.02f) << "the grain did not change with time";
  }
}

// Full Frame: the mask is 1 everywhere, so glitter (10 % of the 2 x 2 cells
// at Glitter 1) covers the whole frame, corners included, and the backdrop
// with its glitch bars never shows. Glitter 0 never sparkles.
TEST_F(GridSkinEffect, FullFrameGlitterCoversTheFrameAndGlitterZeroNever) {
  for (float glitter : {1.0f, 0.0f}) {
    SCOPED_TRACE(glitter);
    Knobs k;
    k.glitter = glitter;
    k.collage = 1.0f;
    k.background = 1.0f;
    k.line = 0.0f;
    k.grid = 8.0f;
    k.wrap = 0.0f;  // no lift: the lines sit on the 30-pixel cell borders
    auto runner = ExactRunner(k);
    ASSERT_TRUE(runner->ok());
    ASSERT_TRUE(runner->SetParam("Scope", 0.0f));
    runner->Upload(Transparent(kW, kH), true);
    int sparkling[4] = {0, 0, 0, 0}, dark[4] = {0, 0, 0, 0};
    for (int f = 0; f < 4; ++f) {
      runner->SetTime(1.0 + f * 0.3);
      ASSERT_TRUE(runner->Frame());
      const Image out = runner->Read();
      ExpectValidPremultiplied(out, "full frame");
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const float* p = out.at(x, y);
          ASSERT_EQ(p[3], 1.0f);
          const int quadrant = (x >= kW / 2 ? 1 : 0) + (y >= kH / 2 ? 2 : 0);
          // Off the lines a pixel is either black body or a glitter hue
          // (saturation 0.6: its brightest channel is 1).
          const float brightest = std::max(p[0], std::max(p[1], p[2]));
          const float cellY = std::fabs(Fract((y + 0.5f) / 30.0f) - 0.5f), cellX = std::fabs(Fract((x + 0.5f) / 30.0f) - 0.5f);
          if (std::max(cellX, cellY) > 0.45f) continue;  // near a line
          if (brightest > 0.99f) {
            ++sparkling[quadrant];
          } else {
            EXPECT_EQ(brightest, 0.0f) << "(" << x << "," << y << ") neither black nor glitter";
            ++dark[quadrant];
          }
        }
      }
    }
    for (int q = 0; q < 4; ++q) {
      const double share = static_cast<double>(sparkling[q]) / (sparkling[q] + dark[q]);
      if (glitter > 0.0f) {
        EXPECT_NEAR(share, 0.10, 0.02) << "quadrant " << q;
      } else {
        EXPECT_EQ(sparkling[q], 0) << "quadrant " << q;
      }
    }
  }
}

// Motion reveal over a performer that never moves: the reveal history stays
// 0, so Motion 1 shows the input picture, Motion m shows the effect at
// 1 - m, and Motion 0 or "No Motion" leave the effect alone. The reveal runs
// on the stabilised RGBA8 input, so the input is put on the 8-bit grid.
TEST_F(GridSkinEffect, MotionRevealOverAStillPerformer) {
  if (!ffglqs::HostTimeClockSelected()) GTEST_SKIP() << "compares runs at one animation time: needs the demo clock";
  Image input = qor::host::RenderDemoPerformer(3.0, kW, kH);
  QuantiseTo8Bit(input);
  // Keep only clearly covered and clearly empty pixels: near-zero alpha takes
  // the colour of the previous frame in the stabilisation.
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      float* p = input.at(x, y);
      if (p[3] < 0.1f) p[0] = p[1] = p[2] = p[3] = 0.0f;
    }
  }
  Knobs k;
  k.rainbow = 1.0f;  // the body is visibly tinted, so effect and input differ
  k.glitter = 0.0f;  // and nothing depends on time
  auto run = [&](float mode, float motion) {
    auto runner = std::make_unique<EffectRunner>(std::make_unique<IMAG_GridSkin>(), kW, kH);
    EXPECT_TRUE(runner->ok());
    EXPECT_TRUE(SetKnobs(*runner, k));
    EXPECT_TRUE(runner->SetParam("Motion_Mode", mode));
    EXPECT_TRUE(runner->SetParam("Motion", motion));
    runner->Upload(input, true);
    std::vector<Image> frames;
    for (int i = 0; i < 3; ++i) {
      runner->SetTime(i / 30.0);
      EXPECT_TRUE(runner->Frame());
      frames.push_back(runner->Read());
      ExpectValidPremultiplied(frames.back(), "reveal");
    }
    return frames;
  };
  const std::vector<Image> effect = run(0.0f, 1.0f);
  ASSERT_GT(qortest::MaxAbsDifference(effect.back(), input), 0.2f) << "the effect should differ from its input";

  const struct {
    float mode, motion, effectShare;
  } cases[] = {{1.0f, 1.0f, 0.0f}, {1.0f, 0.5f, 0.5f}, {1.0f, 0.25f, 0.75f}, {1.0f, 0.0f, 1.0f}, {0.0f, 0.7f, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "Motion_Mode " << c.mode << ", Motion " << c.motion);
    const std::vector<Image> got = run(c.mode, c.motion);
    for (size_t f = 0; f < got.size(); ++f) {
      float worst = 0.0f;
      for (size_t i = 0; i < input.rgba.size(); ++i) {
        const float want = Mix(input.rgba[i], effect[f].rgba[i], c.effectShare);
        worst = std::max(worst, std::fabs(got[f].rgba[i] - want));
      }
      EXPECT_LE(worst, 1.5f / 255.0f) << "frame " << f;
    }
  }
}

// Once the performer moves, the effect shows where it moved and the plain
// input stays everywhere else.
TEST_F(GridSkinEffect, MotionRevealShowsTheEffectWhereThePerformerMoves) {
  Knobs k;
  k.rainbow = 1.0f;
  k.glitter = 0.0f;
  auto runner = std::make_unique<EffectRunner>(std::make_unique<IMAG_GridSkin>(), kW, kH);
  ASSERT_TRUE(runner->ok());
  ASSERT_TRUE(SetKnobs(*runner, k));
  ASSERT_TRUE(runner->SetParam("Motion_Mode", 1.0f));
  ASSERT_TRUE(runner->SetParam("Motion", 1.0f));
  auto bodyAt = [](int dx) {
    Image img(kW, kH);
    for (int y = 60; y < 180; ++y) {
      for (int x = 60 + dx; x < 140 + dx; ++x) {
        float* p = img.at(x, y);
        p[0] = 240.0f / 255.0f;
        p[1] = 230.0f / 255.0f;
        p[2] = 200.0f / 255.0f;
        p[3] = 1.0f;
      }
    }
    return img;
  };
  const Image before = bodyAt(0), after = bodyAt(60);
  runner->Upload(before, true);
  for (int i = 0; i < 4; ++i) {
    runner->SetTime(i / 30.0);
    ASSERT_TRUE(runner->Frame());
  }
  runner->Upload(after, true);
  runner->SetTime(4 / 30.0);
  ASSERT_TRUE(runner->Frame());
  const Image out = runner->Read();
  ExpectValidPremultiplied(out, "moving");
  // Where the body arrived (x 140..200 is new body) the tinted effect shows;
  // in the part covered in both frames (x 120..140) and far away nothing
  // changed, so the output is the input.
  double arrived = 0.0;
  int n = 0;
  for (int y = 80; y < 160; ++y) {
    for (int x = 150; x < 190; ++x) {
      arrived += std::fabs(out.at(x, y)[2] - after.at(x, y)[2]);
      ++n;
    }
    for (int x : {125, 130, 135, 10, 300}) {
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(out.at(x, y)[c], after.at(x, y)[c], 1.5f / 255.0f) << x << "," << y;
    }
  }
  EXPECT_GT(arrived / n, 0.1) << "the effect does not show where the body moved";
}

// Extreme settings on a walking performer with full inertia and relighting:
// every frame stays valid premultiplied colour without NaN.
TEST_F(GridSkinEffect, ExtremeSettingsOnAMovingPerformerStayValid) {
  auto runner = std::make_unique<EffectRunner>(std::make_unique<IMAG_GridSkin>(), kW, kH);
  ASSERT_TRUE(runner->ok());
  Knobs k;
  k.grid = 120.0f;
  k.line = 1.0f;
  k.wrap = 1.0f;
  k.rainbow = 1.0f;
  k.glitter = 1.0f;
  k.collage = 1.0f;
  k.background = 1.0f;
  k.volume = 1.0f;
  ASSERT_TRUE(SetKnobs(*runner, k));
  ASSERT_TRUE(runner->SetParam("Inertia", 2.0f));
  ASSERT_TRUE(runner->SetParam("Edge_Smooth", 1.0f));
  ASSERT_TRUE(runner->SetParam("Motion_Mode", 1.0f));
  ASSERT_TRUE(runner->SetParam("Motion", 0.5f));
  for (int i = 0; i < 10; ++i) {
    const double t = 1.5 + i * 0.06;  // walking into the abrupt stop at 2 s
    runner->Upload(qor::host::RenderDemoPerformer(t, kW, kH), false);
    runner->SetTime(t);
    ASSERT_TRUE(runner->Frame());
    ExpectValidPremultiplied(runner->Read(), "frame " + std::to_string(i));
  }
}
