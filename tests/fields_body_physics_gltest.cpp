// Body physics on real GL (src/framework/fields): the optical flow and spring behind physField, the
// warm-up and frame step that drive them, and the generic inertia the main
// wrapper builds from the displacement (in-shader and field-size low-pass).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "gl_support.h"

using qor::host::Image;
using qortest::EffectRunner;

namespace {

// Field 480 x 64: a viewport twice that in each direction gives every field
// texel a 2 x 2 block of output pixels, so one probe frame shows the mask
// field and physField of the same texel side by side.
constexpr int kFieldW = 480;
constexpr int kFieldH = 64;

const char* kTexelProbe = R"(// probe: mask field (left) and bodyVel / inertiaD (right) of each field texel
void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec2 uv = (vec2(p / 2) + 0.5) * fieldTexel;
    if ((p.y & 1) == 1) fragColor = vec4(0.0);
    else if ((p.x & 1) == 0) fragColor = field(uv);
    else fragColor = vec4(bodyVel(uv), inertiaD(uv));
}
)";

// One frame's mask field and physField, 4 floats per texel.
struct FieldFrame {
  std::vector<float> field, phys;
  const float* F(int x, int y) const { return &field[(static_cast<size_t>(y) * kFieldW + x) * 4]; }
  const float* P(int x, int y) const { return &phys[(static_cast<size_t>(y) * kFieldW + x) * 4]; }
};

FieldFrame Split(const Image& img) {
  FieldFrame f;
  f.field.resize(static_cast<size_t>(kFieldW) * kFieldH * 4);
  f.phys.resize(f.field.size());
  for (int y = 0; y < kFieldH; ++y) {
    for (int x = 0; x < kFieldW; ++x) {
      for (int c = 0; c < 4; ++c) {
        f.field[(static_cast<size_t>(y) * kFieldW + x) * 4 + c] = img.at(2 * x, 2 * y)[c];
        f.phys[(static_cast<size_t>(y) * kFieldW + x) * 4 + c] = img.at(2 * x + 1, 2 * y)[c];
      }
    }
  }
  return f;
}

// A keyed performer stand-in: an opaque disc with a soft edge, centre in
// input pixels (the input has one pixel per field texel).
Image Disc(double cx, double cy, double radius = 14.0) {
  return qortest::MakeImage(kFieldW, kFieldH, [&](float u, float v, float* p) {
    const double dx = u * kFieldW - cx, dy = v * kFieldH - cy;
    const double d = std::sqrt(dx * dx + dy * dy);
    const double t = std::min(1.0, std::max(0.0, (radius + 2.0 - d) / 4.0));
    const float a = static_cast<float>(t * t * (3.0 - 2.0 * t));
    p[0] = 0.8f * a;
    p[1] = 0.6f * a;
    p[2] = 0.4f * a;
    p[3] = a;
  });
}

// Bilinear read of one channel of a field-size texture as the GPU samples it:
// coordinates clamped to 0..1, texel centres at (i + 0.5) / size, edges
// repeated.
double Sample(const std::vector<float>& t, double u, double v, int c) {
  u = std::min(1.0, std::max(0.0, u));
  v = std::min(1.0, std::max(0.0, v));
  const double x = u * kFieldW - 0.5, y = v * kFieldH - 0.5;
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  const double fx = x - x0, fy = y - y0;
  auto at = [&](int i, int j) {
    i = std::min(kFieldW - 1, std::max(0, i));
    j = std::min(kFieldH - 1, std::max(0, j));
    return static_cast<double>(t[(static_cast<size_t>(j) * kFieldW + i) * 4 + c]);
  };
  return (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
         (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
}

double SmoothStep(double a, double b, double x) {
  const double t = std::min(1.0, std::max(0.0, (x - a) / (b - a)));
  return t * t * (3.0 - 2.0 * t);
}

struct Vec2 {
  double x = 0, y = 0;
};

// The body velocity of one warm texel from this frame's mask field, last
// frame's mask field and last frame's physField.
Vec2 ReferenceVelocity(const FieldFrame& now, const FieldFrame& last, int tx, int ty, double dt) {
  const double ex = 1.0 / kFieldW, ey = 1.0 / kFieldH;
  const double u = (tx + 0.5) * ex, v = (ty + 0.5) * ey;
  auto sig = [&](const std::vector<float>& f, double pu, double pv) {
    return 0.75 * Sample(f, pu, pv, 1) + 0.25 * Sample(f, pu, pv, 3);
  };
  double Sxx = 0, Sxy = 0, Syy = 0, Sxt = 0, Syt = 0;
  for (int j = -2; j <= 2; ++j) {
    for (int i = -2; i <= 2; ++i) {
      const double qu = u + i * ex * 1.5, qv = v + j * ey * 1.5;
      const double gx = (sig(now.field, qu + ex, qv) - sig(now.field, qu - ex, qv)) / (2 * ex);
      const double gy = (sig(now.field, qu, qv + ey) - sig(now.field, qu, qv - ey)) / (2 * ey);
      const double t = (sig(now.field, qu, qv) - sig(last.field, qu, qv)) / dt;
      const double w = std::exp(-(i * i + j * j) * 0.25);
      Sxx += gx * gx * w;
      Sxy += gx * gy * w;
      Syy += gy * gy * w;
      Sxt += gx * t * w;
      Syt += gy * t * w;
    }
  }
  const double tr = Sxx + Syy;
  const double lambda = 0.02 * tr + 0.001;
  const double det = (Sxx + lambda) * (Syy + lambda) - Sxy * Sxy;
  Vec2 vn{-((Syy + lambda) * Sxt - Sxy * Syt) / std::max(det, 1e-6),
          -((Sxx + lambda) * Syt - Sxy * Sxt) / std::max(det, 1e-6)};
  vn.x = std::min(4.0, std::max(-4.0, vn.x));
  vn.y = std::min(4.0, std::max(-4.0, vn.y));
  const double gate = SmoothStep(0.03, 0.09, std::hypot(vn.x, vn.y));
  const double trust = SmoothStep(20.0, 200.0, tr);

  Vec2 n;
  double nw = 0;
  for (int k = 0; k < 8; ++k) {
    const double an = 6.28318530718 * k / 8.0;
    const double qu = u + std::cos(an) * ex * 2.5, qv = v + std::sin(an) * ey * 2.5;
    const double w = 0.3 + Sample(now.field, qu, qv, 1);
    n.x += w * Sample(last.phys, qu, qv, 0);
    n.y += w * Sample(last.phys, qu, qv, 1);
    nw += w;
  }
  n.x /= nw;
  n.y /= nw;
  const float* P = last.P(tx, ty);
  const double inside = SmoothStep(0.3, 0.7, now.F(tx, ty)[1]);
  const double keep = std::exp(-dt * (4.0 + (1.5 - 4.0) * inside));
  const double mx = (n.x + (P[0] - n.x) * 0.35) * keep, my = (n.y + (P[1] - n.y) * 0.35) * keep;
  const double m = 0.6 * trust;
  return Vec2{mx + (vn.x * gate - mx) * m, my + (vn.y * gate - my) * m};
}

// The spring step of one texel: last frame's spring velocity is recovered from
// the last two displacements (valid while they were not clamped); the drive
// uses the body velocity the GPU wrote this frame.
Vec2 ReferenceDisplacement(const FieldFrame& now, const FieldFrame& last, const FieldFrame& before, int tx, int ty,
                           double dt, double lastDt, double inertia) {
  const float* P = last.P(tx, ty);
  const float* B = before.P(tx, ty);
  const float* vel = now.P(tx, ty);
  const double k = 101.0, c = 2.0 * 0.35 * std::sqrt(k);
  double out[2];
  for (int a = 0; a < 2; ++a) {
    const double svLast = (P[2 + a] - B[2 + a]) / lastDt;
    const double acc = std::min(6.0, std::max(-6.0, (vel[a] - P[a]) / dt));
    const double sv = svLast + (-k * P[2 + a] - c * svLast - 3.0 * acc * inertia) * dt;
    out[a] = std::min(0.08, std::max(-0.08, P[2 + a] + sv * dt));
  }
  return Vec2{out[0], out[1]};
}

std::unique_ptr<EffectRunner> TexelRunner() {
  ProbeOptions o;
  o.source = kTexelProbe;
  auto r = std::make_unique<EffectRunner>(o, 2 * kFieldW, 2 * kFieldH);
  r->SetParam("Edge_Smooth", 0.0f);
  return r;
}

// Runs the disc along x at a fixed speed, one frame per entry of `times`,
// and keeps every frame's fields.
std::vector<FieldFrame> RunDisc(EffectRunner& r, const std::vector<double>& times, double startX, double step,
                                int movingFrames) {
  std::vector<FieldFrame> frames;
  double cx = startX;
  for (size_t n = 0; n < times.size(); ++n) {
    if (static_cast<int>(n) < movingFrames) cx += step;
    r.Upload(Disc(cx, kFieldH / 2));
    r.SetTime(times[n]);
    EXPECT_TRUE(r.Frame());
    frames.push_back(Split(r.Read()));
  }
  return frames;
}

std::vector<double> Steady(int count, double start = 10.0) {
  std::vector<double> t;
  for (int n = 0; n < count; ++n) t.push_back(start + n / 60.0);
  return t;
}

bool AllZero(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
}

double MaxAbs(const FieldFrame& f, int channel) {
  double m = 0;
  for (size_t i = channel; i < f.phys.size(); i += 4) m = std::max(m, static_cast<double>(std::fabs(f.phys[i])));
  return m;
}

// Mean displacement x over the body, weighted by the soft mask.
double BodyMeanDx(const FieldFrame& f) {
  double s = 0, w = 0;
  for (size_t i = 0; i < f.phys.size(); i += 4) {
    s += f.field[i + 1] * f.phys[i + 2];
    w += f.field[i + 1];
  }
  return w > 0 ? s / w : 0.0;
}

}  // namespace

// One warm frame of a moving body against the formulas, at every texel: the
// body velocity from this and last frame's mask field and last frame's
// physField, the displacement from the spring step. The frame step the
// physics uses is this frame's, clamped, not last frame's.
TEST(BodyPhysics, WarmStepMatchesTheFormulasAtEveryTexel) {
  const struct {
    const char* name;
    double lastGap;  // host time between the reference frame and the one before
    double step;     // frame step the reference frame must use
    float inertia;
  } cases[] = {
      {"60 Hz", 1.0 / 60.0, 1.0 / 60.0, 1.0f},
      {"30 Hz", 1.0 / 30.0, 1.0 / 30.0, 1.0f},
      {"one second gap is clamped to 1/15", 1.0, 1.0 / 15.0, 1.0f},
      {"1 ms is raised to 1/240", 0.001, 1.0 / 240.0, 1.0f},
      {"clock standing still gives 1/60", 0.0, 1.0 / 60.0, 1.0f},
      {"clock jumping back gives 1/60", -0.5, 1.0 / 60.0, 1.0f},
      {"Inertia 2", 1.0 / 60.0, 1.0 / 60.0, 2.0f},
      {"Inertia 0.5 at 30 Hz", 1.0 / 30.0, 1.0 / 30.0, 0.5f},
      {"Inertia 0", 1.0 / 60.0, 1.0 / 60.0, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = TexelRunner();
    ASSERT_TRUE(r->ok());
    ASSERT_TRUE(r->SetParam("Inertia", c.inertia));
    std::vector<double> times = Steady(7);
    times.push_back(times.back() + c.lastGap);
    const std::vector<FieldFrame> f = RunDisc(*r, times, 100.0, 3.0, 100);
    EXPECT_FLOAT_EQ(r->effect().FrameStep(), static_cast<float>(c.step));
    const FieldFrame& now = f[7];
    const FieldFrame& last = f[6];
    const FieldFrame& before = f[5];
    int velocityMismatches = 0, displacementMismatches = 0, checked = 0;
    double worstV = 0, worstD = 0, largestD = 0;
    for (int y = 0; y < kFieldH; ++y) {
      for (int x = 0; x < kFieldW; ++x) {
        const float* P = now.P(x, y);
        const Vec2 v = ReferenceVelocity(now, last, x, y, c.step);
        const double ev = std::max(std::fabs(v.x - P[0]), std::fabs(v.y - P[1]));
        worstV = std::max(worstV, ev);
        if (ev > 2e-3 + 5e-3 * std::hypot(v.x, v.y)) ++velocityMismatches;
        // Last frame's spring velocity is only recoverable where D was not clamped.
        const float* L = last.P(x, y);
        if (std::fabs(L[2]) > 0.0799f || std::fabs(L[3]) > 0.0799f) continue;
        ++checked;
        const Vec2 d = ReferenceDisplacement(now, last, before, x, y, c.step, 1.0 / 60.0, c.inertia);
        const double ed = std::max(std::fabs(d.x - P[2]), std::fabs(d.y - P[3]));
        worstD = std::max(worstD, ed);
        largestD = std::max(largestD, std::fabs(d.x));
        if (ed > 1.5e-4) ++displacementMismatches;
      }
    }
    EXPECT_EQ(velocityMismatches, 0) << "worst velocity error " << worstV;
    EXPECT_EQ(displacementMismatches, 0) << "worst displacement error " << worstD;
    EXPECT_GT(checked, kFieldW * kFieldH / 2);
    EXPECT_GT(MaxAbs(now, 0), 0.3) << "the body must be moving for the comparison to mean something";
    if (c.inertia > 0.0f) {
      EXPECT_GT(largestD, 0.01);
    }
  }
}

// Warm-up: the first two frames after the physics targets are made write zero
// velocity and displacement however the body moves; the third is live. A
// field-size change re-makes the targets: cold again, and the frame step falls
// back to 1/60 for that frame whatever the host clock did.
TEST(BodyPhysics, FirstTwoFramesAfterCreationAreCold) {
  auto r = TexelRunner();
  ASSERT_TRUE(r->ok());
  const std::vector<FieldFrame> f = RunDisc(*r, Steady(4), 100.0, 8.0, 100);
  EXPECT_TRUE(AllZero(f[0].phys)) << "frame 1";
  EXPECT_TRUE(AllZero(f[1].phys)) << "frame 2";
  EXPECT_GT(MaxAbs(f[2], 0), 0.5) << "frame 3 is warm";
  EXPECT_GT(MaxAbs(f[3], 2), 0.001);

  // Host resize to a new field height: 480 x 128, two pixels per texel again.
  r->Resize(2 * kFieldW, 4 * kFieldH);
  const double t0 = 10.0 + 4 / 60.0;
  for (int n = 0; n < 3; ++n) {
    r->Upload(Disc(140.0 + 8.0 * n, kFieldH / 2));
    r->SetTime(t0 + (n + 1) / 30.0);
    ASSERT_TRUE(r->Frame());
    if (n == 0) {
      EXPECT_FLOAT_EQ(r->effect().FrameStep(), 1.0f / 60.0f) << "first frame after re-creation";
    } else if (n == 1) {
      EXPECT_FLOAT_EQ(r->effect().FrameStep(), 1.0f / 30.0f);
    }
    const Image img = r->Read();
    double largest = 0;
    for (int y = 0; y < img.height; y += 2) {
      for (int x = 1; x < img.width; x += 2) {
        for (int c = 0; c < 4; ++c) largest = std::max(largest, static_cast<double>(std::fabs(img.at(x, y)[c])));
      }
    }
    if (n < 2) {
      EXPECT_EQ(largest, 0.0) << "frame " << n + 1 << " after the resize";
    } else {
      EXPECT_GT(largest, 0.5) << "frame 3 after the resize is warm";
    }
  }
  EXPECT_EQ(r->effect().FieldSize().height, 2 * kFieldH);
}

// No velocity where nothing trackable moves: a still body, a uniform picture
// that flickers, and a faint moving luma ramp (the flow sees motion there but
// the structure is below the trust threshold). A strong grating moving the
// same way is tracked, at about its true speed.
TEST(BodyPhysics, NoTrackableMotionGivesNoVelocity) {
  const double speed = 2.0 / kFieldW * 60.0;  // 2 texels per frame, in uv per second
  auto grating = [](double shift, double amplitude, double period) {
    return qortest::MakeImage(kFieldW, kFieldH, [=](float u, float, float* p) {
      const double x = u * kFieldW - shift;
      const float l = static_cast<float>(0.5 + amplitude * (period > 0 ? std::sin(2 * M_PI * x / period) : x / kFieldW));
      p[0] = p[1] = p[2] = l;
      p[3] = 1.0f;
    });
  };
  const struct {
    const char* name;
    std::function<Image(int)> picture;
    bool tracked;
  } cases[] = {
      {"still body", [](int) { return Disc(200.0, kFieldH / 2); }, false},
      {"uniform flicker",
       [](int n) {
         return qortest::MakeImage(kFieldW, kFieldH, [n](float, float, float* p) {
           p[0] = p[1] = p[2] = (n % 2) ? 0.8f : 0.2f;
           p[3] = 1.0f;
         });
       },
       false},
      {"faint moving ramp", [&](int n) { return grating(2.0 * n, 0.3, 0.0); }, false},
      {"strong moving grating", [&](int n) { return grating(2.0 * n, 0.3, 40.0); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = TexelRunner();
    ASSERT_TRUE(r->ok());
    FieldFrame last;
    for (int n = 0; n < 12; ++n) {
      r->Upload(c.picture(n));
      r->SetTime(3.0 + n / 60.0);
      ASSERT_TRUE(r->Frame());
      last = Split(r->Read());
      if (!c.tracked) {
        ASSERT_TRUE(AllZero(last.phys)) << "frame " << n + 1;
      }
    }
    if (c.tracked) {
      // Away from the borders, where the clamped reads see no motion.
      double sum = 0;
      int count = 0;
      for (int y = 8; y < kFieldH - 8; ++y) {
        for (int x = 40; x < kFieldW - 40; ++x) {
          sum += last.P(x, y)[0];
          ++count;
          EXPECT_LT(std::fabs(last.P(x, y)[1]), 0.02);
        }
      }
      EXPECT_NEAR(sum / count, speed, 0.2 * speed);
    }
  }
}

// A body that moves for a while and stops dead: the displacement trails the
// motion, swings back through zero after the stop (damping ratio 0.35, about
// 1.6 Hz) and settles; everything stays within its range.
TEST(BodyPhysics, MovingBodyLagsOvershootsAndSettles) {
  for (double dir : {1.0, -1.0}) {
    SCOPED_TRACE(dir > 0 ? "moving right" : "moving left");
    auto r = TexelRunner();
    ASSERT_TRUE(r->ok());
    const int moving = 20, total = 110;
    const std::vector<FieldFrame> f = RunDisc(*r, Steady(total), dir > 0 ? 100.0 : 380.0, 3.0 * dir, moving);
    std::vector<double> mean;
    for (const FieldFrame& fr : f) {
      mean.push_back(dir * BodyMeanDx(fr));  // > 0: along the motion
      EXPECT_LE(MaxAbs(fr, 0), 4.0);
      EXPECT_LE(MaxAbs(fr, 1), 4.0);
      EXPECT_LE(MaxAbs(fr, 2), 0.0801);
      EXPECT_LE(MaxAbs(fr, 3), 0.0801);
    }
    for (int n = 3; n < moving; ++n) EXPECT_LT(mean[n], -0.002) << "frame " << n + 1 << ": trails the motion";
    // Zero crossings after the stop: first back along the motion, then
    // against it again; half a period of the damped spring apart.
    std::vector<int> crossings;
    for (int n = moving + 1; n < total; ++n) {
      if ((mean[n - 1] < 0) != (mean[n] < 0)) crossings.push_back(n);
    }
    ASSERT_GE(crossings.size(), 2u);
    const int halfPeriod = crossings[1] - crossings[0];
    // sqrt(101) rad/s damped by 0.35: 0.33 s, 20 frames.
    EXPECT_GE(halfPeriod, 16);
    EXPECT_LE(halfPeriod, 25);
    double peak1 = 0, peak2 = 0;
    for (int n = crossings[0]; n < crossings[1]; ++n) peak1 = std::max(peak1, mean[n]);
    const int end2 = crossings.size() > 2 ? crossings[2] : total;
    for (int n = crossings[1]; n < end2; ++n) peak2 = std::max(peak2, -mean[n]);
    EXPECT_GT(peak1, 0.01) << "overshoot along the motion";
    // Damping ratio 0.35 loses about 0.31 of the swing per half period.
    EXPECT_GT(peak2 / peak1, 0.15);
    EXPECT_LT(peak2 / peak1, 0.5);
    EXPECT_LT(MaxAbs(f.back(), 2), 0.002) << "settled";
    EXPECT_LT(MaxAbs(f.back(), 3), 0.002);
  }
}

// A body thrown about violently (jumps far beyond what the flow window can
// follow) still gives velocities within 4 and displacements within 0.08.
TEST(BodyPhysics, ViolentMotionStaysInRange) {
  auto r = TexelRunner();
  ASSERT_TRUE(r->ok());
  r->SetParam("Inertia", 2.0f);
  double largestV = 0, largestD = 0;
  for (int n = 0; n < 24; ++n) {
    const double cx = (n % 2) ? 60.0 + 7 * n : 420.0 - 9 * n;
    r->Upload(Disc(cx, 20 + (n * 13) % 24, 10.0 + (n % 3) * 6));
    r->SetTime(1.0 + n / 240.0);
    ASSERT_TRUE(r->Frame());
    const FieldFrame f = Split(r->Read());
    largestV = std::max({largestV, MaxAbs(f, 0), MaxAbs(f, 1)});
    largestD = std::max({largestD, MaxAbs(f, 2), MaxAbs(f, 3)});
  }
  EXPECT_LE(largestV, 4.0);
  EXPECT_LE(largestD, 0.0801);
  EXPECT_GT(largestD, 0.05) << "driven hard enough to reach the limits";
}

// "Inertia" 0: the spring is never driven, so a moving body leaves the
// displacement at exactly zero; turned to 0 while the spring swings, the
// displacement dies away although the body keeps moving.
TEST(BodyPhysics, InertiaZeroLeavesTheSpringUndriven) {
  {
    auto r = TexelRunner();
    ASSERT_TRUE(r->ok());
    r->SetParam("Inertia", 0.0f);
    const std::vector<FieldFrame> f = RunDisc(*r, Steady(12), 100.0, 3.0, 100);
    for (const FieldFrame& fr : f) {
      ASSERT_EQ(MaxAbs(fr, 2), 0.0);
      ASSERT_EQ(MaxAbs(fr, 3), 0.0);
    }
    EXPECT_GT(MaxAbs(f.back(), 0), 0.3);
  }
  auto r = TexelRunner();
  ASSERT_TRUE(r->ok());
  double cx = 60.0;
  double driven = 0, free = 0;
  for (int n = 0; n < 100; ++n) {
    if (n == 10) r->SetParam("Inertia", 0.0f);
    cx += 3.0;
    r->Upload(Disc(cx, kFieldH / 2));
    r->SetTime(n / 60.0);
    ASSERT_TRUE(r->Frame());
    if (n == 9 || n == 99) {
      const FieldFrame f = Split(r->Read());
      (n == 9 ? driven : free) = std::max(MaxAbs(f, 2), MaxAbs(f, 3));
    }
  }
  EXPECT_GT(driven, 0.03);
  EXPECT_LT(free, 0.002);
}

// The frame step is updated after the motion pass and before the physics:
// the motion trail of a frame after a long gap still fades with the previous
// (1/60 s) step, the frame after it with the clamped 1/15 s step.
TEST(FrameStep, MotionTrailFadesWithThePreviousFramesStep) {
  ProbeOptions o;
  o.source = "// probe without inertia\nvoid main() { fragColor = motionAt(i_uv / maxUV); }\n";
  EffectRunner r(o, kFieldW, kFieldH);
  ASSERT_TRUE(r.ok());
  r.SetParam("Scope", 0.0f);  // full frame: a uniform picture, a uniform trail
  r.SetParam("Edge_Smooth", 0.0f);
  const double decay = 0.9;
  r.SetParam("Motion_Decay", static_cast<float>(decay));
  auto flat = [](float l) {
    return qortest::MakeImage(16, 16, [l](float, float, float* p) {
      p[0] = p[1] = p[2] = l;
      p[3] = 1.0f;
    });
  };
  const double times[] = {0.0, 1 / 60.0, 2 / 60.0, 3 / 60.0, 4 / 60.0, 4 / 60.0 + 1.0, 4 / 60.0 + 1.0 + 1 / 60.0};
  std::vector<double> trail;
  for (int n = 0; n < 7; ++n) {
    r.Upload(flat(n < 3 ? 0.1f : 0.9f));  // one big change on frame 4
    r.SetTime(times[n]);
    ASSERT_TRUE(r.Frame());
    trail.push_back(r.Read().at(kFieldW / 2, kFieldH / 2)[0]);
  }
  EXPECT_FLOAT_EQ(r.effect().FrameStep(), 1.0f / 60.0f);
  ASSERT_NEAR(trail[3], 1.0, 1e-3) << "the change is fully motion";
  EXPECT_NEAR(trail[4] / trail[3], decay, 2e-3);
  EXPECT_NEAR(trail[5] / trail[4], decay, 2e-3) << "the frame after the gap uses the previous step";
  EXPECT_NEAR(trail[6] / trail[5], std::pow(decay, 4.0), 2e-3) << "the next frame uses the clamped 1/15 s";
}

namespace {

// Generic inertia as the effect sees it: the main wrapper hands the effect a
// displaced i_uv; (i_uv - fxUV0) / maxUV is the shift it applied. The spring
// displacement at the pixel rides along in b, a. The source must not name
// the body physics, or generic inertia is switched off.
const char* kShiftProbe = R"(// probe: the shift applied by the main wrapper
void main()
{
    fragColor = vec4((i_uv - fxUV0) / maxUV, texture(physField, fxUV0 / maxUV).ba);
}
)";

// The wrapper's displacement from the field of D (b, a of `img`, one pixel
// per field texel): nine taps on a golden-angle spiral, limited to 0.02, faded
// in above 0.0015, times Inertia, against the motion.
Vec2 ExpectedShift(const std::vector<float>& d, int px, int py, double inertia) {
  const double u = (px + 0.5) / kFieldW, v = (py + 0.5) / kFieldH;
  const double asp = static_cast<double>(kFieldH) / kFieldW;
  Vec2 sum;
  double wsum = 0;
  for (int k = 0; k < 9; ++k) {
    const double an = 2.39996 * k;
    const double rr = k == 0 ? 0.0 : 0.04 * std::sqrt(k / 8.0);
    const double w = k == 0 ? 2.0 : 1.0;
    const double qu = u + std::cos(an) * rr * asp, qv = v + std::sin(an) * rr;
    sum.x += w * Sample(d, qu, qv, 2);
    sum.y += w * Sample(d, qu, qv, 3);
    wsum += w;
  }
  Vec2 dm{sum.x / wsum, sum.y / wsum};
  const double dl = std::hypot(dm.x, dm.y);
  if (dl > 0.02) {
    dm.x *= 0.02 / dl;
    dm.y *= 0.02 / dl;
  }
  const double fade = SmoothStep(0.0015, 0.005, dl);
  return Vec2{-dm.x * fade * inertia, -dm.y * fade * inertia};
}

}  // namespace

// The shift the main wrapper gives the effect follows the in-shader low-pass
// of the displacement: zero at "Inertia" 0 whatever the spring holds, never
// longer than 0.02 times "Inertia", faded out for tiny displacements. The
// spring is driven at "Inertia" 1 first; the case's value is set while it
// still swings.
TEST(GenericInertia, ShiftFollowsTheFilteredDisplacement) {
  for (float inertia : {0.0f, 0.5f, 1.0f, 2.0f}) {
    SCOPED_TRACE(testing::Message() << "Inertia " << inertia);
    ProbeOptions o;
    o.source = kShiftProbe;
    EffectRunner r(o, kFieldW, kFieldH);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r.effect().Switches().genericInertia);
    r.SetParam("Edge_Smooth", 0.0f);
    r.SetParam("Inertia", 1.0f);
    double cx = 100;
    double longest = 0, largestD = 0;
    int mismatches = 0;
    double worst = 0;
    for (int n = 0; n < 30; ++n) {
      if (n < 20) cx += 4.0;
      if (n == 12) r.SetParam("Inertia", inertia);
      r.Upload(Disc(cx, kFieldH / 2));
      r.SetTime(n / 60.0);
      ASSERT_TRUE(r.Frame());
      if (n < 12) continue;
      const Image img = r.Read();
      for (int y = 0; y < kFieldH; ++y) {
        for (int x = 0; x < kFieldW; ++x) {
          const float* p = img.at(x, y);
          largestD = std::max(largestD, static_cast<double>(std::max(std::fabs(p[2]), std::fabs(p[3]))));
          if (inertia == 0.0f) {
            ASSERT_EQ(p[0], 0.0f);
            ASSERT_EQ(p[1], 0.0f);
            continue;
          }
          const double len = std::hypot(p[0], p[1]);
          longest = std::max(longest, len);
          EXPECT_LE(len, 0.02 * inertia * 1.0001);
          if (n % 3 != 0) continue;  // the CPU filter is the slow part
          const Vec2 e = ExpectedShift(img.rgba, x, y, inertia);
          const double err = std::max(std::fabs(e.x - p[0]), std::fabs(e.y - p[1]));
          worst = std::max(worst, err);
          if (err > 1e-4 * inertia) ++mismatches;
        }
      }
    }
    EXPECT_GT(largestD, 0.05) << "the spring must swing for this to mean something";
    if (inertia > 0.0f) {
      EXPECT_EQ(mismatches, 0) << "worst " << worst;
      EXPECT_GT(longest, 0.0199 * inertia) << "the limit is reached";
    }
  }
}

// A body at rest has no displacement, so the effect is not shifted at all;
// an effect that reads the body physics itself is never shifted.
TEST(GenericInertia, NoShiftAtRestOrWhenTheEffectReadsThePhysics) {
  const struct {
    const char* name;
    const char* source;
    double step;
  } cases[] = {
      {"body at rest", kShiftProbe, 0.0},
      {"effect reading bodyVel",
       "void main()\n{\n    vec2 v = bodyVel(fxUV0 / maxUV) * 0.0;\n    fragColor = vec4((i_uv - fxUV0) / maxUV + v, 0.0, 1.0);\n}\n",
       4.0},
      {"effect mentioning inertia in a comment",
       "// my own inertia\nvoid main()\n{\n    fragColor = vec4((i_uv - fxUV0) / maxUV, 0.0, 1.0);\n}\n", 4.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeOptions o;
    o.source = c.source;
    EffectRunner r(o, kFieldW, kFieldH);
    ASSERT_TRUE(r.ok());
    r.SetParam("Edge_Smooth", 0.0f);
    r.SetParam("Inertia", 2.0f);
    for (int n = 0; n < 16; ++n) {
      r.Upload(Disc(100.0 + c.step * n, kFieldH / 2));
      r.SetTime(n / 60.0);
      ASSERT_TRUE(r.Frame());
      const Image img = r.Read();
      for (int y = 0; y < kFieldH; ++y) {
        for (int x = 0; x < kFieldW; ++x) {
          ASSERT_EQ(img.at(x, y)[0], 0.0f) << "frame " << n + 1;
          ASSERT_EQ(img.at(x, y)[1], 0.0f) << "frame " << n + 1;
        }
      }
    }
  }
}

// Big outputs (more than 4,000,000 render pixels) filter the displacement once
// at field size (nine taps, the disc squeezed by the GL viewport's aspect) and
// the wrapper reads that texture; other outputs run the same nine taps per
// pixel. Three runs see the same body on the same 480 x 120 field: 4001 x 1000
// (big), 4000 x 1000 (exactly 4,000,000: not big) and 480 x 120, whose pixels
// are the field texels and so give the displacement field itself. The
// warm-up frames use a small GL viewport, so the field-size filter first runs
// on the compared frame.
TEST(GenericInertia, BigOutputFiltersAtFieldSize) {
  const int fw = 480, fh = 120, height = 1000;
  const float inertia = 1.5f;
  auto body = [&](double cx) {
    return qortest::MakeImage(fw, fh, [&](float u, float v, float* p) {
      const double d = std::hypot(u * fw - cx, v * fh - fh / 2.0);
      const double t = std::min(1.0, std::max(0.0, (40.0 - d) / 24.0));
      p[0] = p[1] = p[2] = p[3] = static_cast<float>(t * t * (3.0 - 2.0 * t));
    });
  };
  auto run = [&](int width, int h) {
    ProbeOptions o;
    o.source = kShiftProbe;
    EffectRunner r(o, width, h);
    EXPECT_TRUE(r.ok());
    r.SetParam("Render_Scale", 1.0f);  // Full
    r.SetParam("Edge_Smooth", 0.0f);
    r.SetParam("Inertia", inertia);
    for (int n = 0; n < 9; ++n) {
      r.Upload(body(50.0 + 3.0 * n));
      r.SetTime(n / 60.0);
      EXPECT_TRUE(n < 8 ? r.FrameAt(0, 0, 64, 16) : r.Frame());
    }
    EXPECT_EQ(r.effect().FieldSize().height, fh);
    return r.Read();
  };
  const Image field = run(fw, fh);
  const Image big = run(4001, height);
  const Image ref = run(4000, height);

  auto texel = [&](int i, int j, int c) {
    i = std::min(fw - 1, std::max(0, i));
    j = std::min(fh - 1, std::max(0, j));
    return static_cast<double>(field.at(i, j)[2 + c]);
  };
  auto bilinear = [&](auto&& at, double u, double v, int c) {
    u = std::min(1.0, std::max(0.0, u));
    v = std::min(1.0, std::max(0.0, v));
    const double x = u * fw - 0.5, y = v * fh - 0.5;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    return (at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx) * (1 - fy) +
           (at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx) * fy;
  };
  auto nineTaps = [&](double u, double v, double asp, int c) {
    double sum = 0;
    for (int k = 0; k < 9; ++k) {
      const double an = 2.39996 * k, rr = k == 0 ? 0.0 : 0.04 * std::sqrt(k / 8.0);
      sum += (k == 0 ? 2.0 : 1.0) * bilinear(texel, u + std::cos(an) * rr * asp, v + std::sin(an) * rr, c);
    }
    return sum / 10.0;
  };
  // The field-size filter of the big run, at every texel.
  std::vector<double> low(static_cast<size_t>(fw) * fh * 2);
  for (int j = 0; j < fh; ++j) {
    for (int i = 0; i < fw; ++i) {
      for (int c = 0; c < 2; ++c) {
        low[(static_cast<size_t>(j) * fw + i) * 2 + c] = nineTaps((i + 0.5) / fw, (j + 0.5) / fh, height / 4001.0, c);
      }
    }
  }
  auto lowAt = [&](int i, int j, int c) {
    i = std::min(fw - 1, std::max(0, i));
    j = std::min(fh - 1, std::max(0, j));
    return low[(static_cast<size_t>(j) * fw + i) * 2 + c];
  };
  auto shift = [&](double dx, double dy, int c) {
    const double dl = std::hypot(dx, dy);
    const double d = (c == 0 ? dx : dy) * (dl > 0.02 ? 0.02 / dl : 1.0);
    return -d * SmoothStep(0.0015, 0.005, dl) * inertia;
  };

  double worstBig = 0, worstRef = 0, worstBetween = 0, largest = 0;
  // The body stays in the left quarter of the picture.
  for (int y = 0; y < height; y += 5) {
    for (int x = 0; x < 1000; x += 7) {
      const double u = (x + 0.5) / 4000.0, v = (y + 0.5) / height;
      const double ub = (x + 0.5) / 4001.0;
      const double bx = bilinear(lowAt, ub, v, 0), by = bilinear(lowAt, ub, v, 1);
      const double rx = nineTaps(u, v, height / 4000.0, 0), ry = nineTaps(u, v, height / 4000.0, 1);
      for (int c = 0; c < 2; ++c) {
        worstBig = std::max(worstBig, std::fabs(big.at(x, y)[c] - shift(bx, by, c)));
        worstRef = std::max(worstRef, std::fabs(ref.at(x, y)[c] - shift(rx, ry, c)));
        largest = std::max(largest, static_cast<double>(std::fabs(ref.at(x, y)[c])));
        // Same uv in both runs: interpolate the big run between its pixels.
        const double xa = u * 4001.0 - 0.5;
        const int x0 = static_cast<int>(std::floor(xa));
        const double f = xa - x0;
        const double a = big.at(x0, y)[c] * (1 - f) + big.at(x0 + 1, y)[c] * f;
        worstBetween = std::max(worstBetween, std::fabs(a - ref.at(x, y)[c]));
      }
    }
  }
  EXPECT_GT(largest, 0.01) << "the body must be displaced for the comparison to mean something";
  EXPECT_LT(worstBig, 1e-4) << "big output: field-size filter read at the pixel";
  EXPECT_LT(worstRef, 1e-4) << "4,000,000 pixels: nine taps per pixel";
  // Reading a filtered field between texels is not quite filtering the
  // field read between texels: near, not equal.
  EXPECT_LT(worstBetween, 4e-3) << "both paths give nearly the same shift";
}
