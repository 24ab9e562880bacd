// The demo performer drawn on the CPU: capsules and a circle joined by a
// smooth union into one signed distance, shaded as a rounded body and
// antialiased over about 1.5 pixels.
#include "render/demo_performer.h"

#include <algorithm>
#include <cmath>

namespace qor::host {
namespace {

constexpr float kPi = 3.14159265358979f;

struct Vec2 {
  float x, y;
};
Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
float Length(Vec2 a) { return std::sqrt(Dot(a, a)); }
// A unit vector at angle a from straight down, turned towards +x.
Vec2 FromDown(float a) { return {std::sin(a), -std::cos(a)}; }

enum class Part { Body, Head, Arm, Leg };

// A capsule (a == b gives a circle); all lengths in picture heights.
struct Capsule {
  Vec2 a, b;
  float radius;
  Part part;
};

// Distance to a capsule and its gradient (unit length away from the axis).
float CapsuleDistance(const Capsule& c, Vec2 p, Vec2* gradient) {
  const Vec2 pa = p - c.a, ba = c.b - c.a;
  const float len2 = Dot(ba, ba);
  const float h = len2 > 0.0f ? std::clamp(Dot(pa, ba) / len2, 0.0f, 1.0f) : 0.0f;
  const Vec2 away = pa - ba * h;
  const float length = Length(away);
  *gradient = length > 1e-9f ? away * (1.0f / length) : Vec2{0.0f, 0.0f};
  return length - c.radius;
}

// Polynomial smooth minimum: joints blend into each other instead of
// meeting in creases. Its gradient is simply the blend of the two gradients
// with the same weight, as the correction term's derivative cancels.
constexpr float kBlend = 0.025f;
float SmoothMin(float a, Vec2 gradA, float b, Vec2 gradB, Vec2* gradient) {
  const float h = std::clamp(0.5f + 0.5f * (b - a) / kBlend, 0.0f, 1.0f);
  *gradient = gradA * h + gradB * (1.0f - h);
  return b + (a - b) * h - kBlend * h * (1.0f - h);
}

constexpr int kMaxCapsules = 16;
struct Figure {
  Capsule capsules[kMaxCapsules];
  int count = 0;
  float ground = 0;
  void Add(Vec2 a, Vec2 b, float radius, Part part) {
    capsules[count++] = Capsule{a, b, radius, part};
  }
};

// The figure's distance at p, its gradient and the part nearest to p, from
// the listed capsules only.
float FigureDistance(const Figure& f, const int* active, int activeCount, Vec2 p,
                     Vec2* gradient, Part* nearest) {
  float d = 1e9f, best = 1e9f;
  Vec2 grad{0.0f, 0.0f};
  for (int k = 0; k < activeCount; ++k) {
    const Capsule& c = f.capsules[active[k]];
    Vec2 gi;
    const float di = CapsuleDistance(c, p, &gi);
    if (k == 0) {
      d = di;
      grad = gi;
    } else {
      d = SmoothMin(di, gi, d, grad, &grad);
    }
    if (di < best) {
      best = di;
      *nearest = c.part;
    }
  }
  *gradient = grad;
  return d;
}

Figure Pose(double seconds, float aspect) {
  const double cycle = std::floor(seconds / kDemoCycleSeconds);
  const double local = seconds - cycle * kDemoCycleSeconds;
  // Walking time in this cycle; frozen at its end while the figure stands.
  const float walk = static_cast<float>(std::clamp(local, 0.0, kDemoWalkSeconds));
  const bool rightwards = std::fmod(std::fabs(cycle), 2.0) < 0.5;
  const float forward = rightwards ? 1.0f : -1.0f;

  // Whole numbers of gait (1 Hz) and wave (2.5 Hz) periods fit in one walk,
  // so the pose where a walk ends is the pose where the next one starts.
  const float gait = 2.0f * kPi * 1.0f * walk;
  const float wave = 2.0f * kPi * 2.5f * walk;

  const float startX = (rightwards ? 0.3f : 0.7f) * aspect;
  const float x = startX + forward * 0.4f * aspect * walk / static_cast<float>(kDemoWalkSeconds);

  Figure f;
  f.ground = 0.07f;
  const float bob = 0.006f * std::cos(2.0f * gait);
  const float sway = 0.012f * std::sin(gait);
  const Vec2 hip{x, f.ground + 0.40f + bob};
  const Vec2 shoulders = hip + Vec2{sway, 0.27f};
  const Vec2 neck = shoulders + Vec2{0.0f, 0.04f};
  const Vec2 head = neck + Vec2{sway * 0.5f, 0.075f};

  f.Add(hip + Vec2{0.0f, 0.03f}, shoulders - Vec2{0.0f, 0.02f}, 0.088f, Part::Body);
  f.Add(hip - Vec2{0.045f, 0.0f}, hip + Vec2{0.045f, 0.0f}, 0.07f, Part::Body);
  f.Add(shoulders, neck, 0.035f, Part::Body);
  f.Add(head, head, 0.062f, Part::Head);

  // Legs swing in opposite phase; the knee bends while a leg comes forward.
  for (int side = 0; side < 2; ++side) {
    const float phase = gait + (side == 0 ? 0.0f : kPi);
    const float thigh = 0.38f * std::sin(phase);
    const float shin = thigh - 0.3f * std::max(0.0f, -std::cos(phase));
    const Vec2 joint = hip + Vec2{side == 0 ? -0.05f : 0.05f, 0.0f};
    Vec2 thighDir = FromDown(thigh);
    thighDir.x *= forward;
    Vec2 shinDir = FromDown(shin);
    shinDir.x *= forward;
    const Vec2 knee = joint + thighDir * 0.2f;
    const Vec2 ankle = knee + shinDir * 0.2f;
    f.Add(joint, knee, 0.042f, Part::Leg);
    f.Add(knee, ankle, 0.034f, Part::Leg);
    f.Add(ankle, ankle + Vec2{0.05f * forward, -0.012f}, 0.024f, Part::Leg);
  }

  // The arm on the -x side swings against the leg of its side.
  {
    const Vec2 joint = shoulders + Vec2{-0.11f, -0.012f};
    const float upper = -0.35f * std::sin(gait) * forward - 0.12f;
    const Vec2 elbow = joint + FromDown(upper) * 0.15f;
    const Vec2 hand = elbow + FromDown(upper + 0.3f * forward) * 0.14f;
    f.Add(joint, elbow, 0.03f, Part::Arm);
    f.Add(elbow, hand, 0.026f, Part::Arm);
  }
  // The arm on the +x side is raised and waves from the elbow.
  {
    const Vec2 joint = shoulders + Vec2{0.11f, -0.012f};
    const Vec2 elbow = joint + FromDown(2.0f) * 0.15f;
    const Vec2 hand = elbow + FromDown(kPi - 0.15f + 0.45f * std::sin(wave)) * 0.14f;
    f.Add(joint, elbow, 0.03f, Part::Arm);
    f.Add(elbow, hand, 0.026f, Part::Arm);
    f.Add(hand, hand, 0.032f, Part::Arm);
  }
  return f;
}

struct Rgb {
  float r, g, b;
};
Rgb Mix(Rgb a, Rgb b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

}  // namespace

Image RenderDemoPerformer(double seconds, int width, int height) {
  Image image(width, height);
  if (image.empty()) return image;
  if (!std::isfinite(seconds)) seconds = 0.0;

  const float unitsPerPixel = 1.0f / static_cast<float>(height);
  const float aspect = static_cast<float>(width) * unitsPerPixel;
  const Figure figure = Pose(seconds, aspect);

  // A capsule farther from a pixel than the blend width plus the edge cannot
  // change a visible pixel (the smooth minimum ignores it exactly), so each
  // row evaluates only the capsules whose extent, so widened, reaches it,
  // and only across their columns.
  const float reach = kBlend + 3.0f * unitsPerPixel;
  float lowX[kMaxCapsules], highX[kMaxCapsules], lowY[kMaxCapsules], highY[kMaxCapsules];
  float minY = 1e9f, maxY = -1e9f;
  for (int i = 0; i < figure.count; ++i) {
    const Capsule& c = figure.capsules[i];
    lowX[i] = std::min(c.a.x, c.b.x) - c.radius - reach;
    highX[i] = std::max(c.a.x, c.b.x) + c.radius + reach;
    lowY[i] = std::min(c.a.y, c.b.y) - c.radius - reach;
    highY[i] = std::max(c.a.y, c.b.y) + c.radius + reach;
    minY = std::min(minY, lowY[i]);
    maxY = std::max(maxY, highY[i]);
  }
  const int y0 = std::max(0, static_cast<int>(std::floor(minY / unitsPerPixel)));
  const int y1 = std::min(height - 1, static_cast<int>(std::ceil(maxY / unitsPerPixel)));

  // Key light from the upper left, in front of the picture.
  const float lx = -0.55f, ly = 0.45f, lz = 0.70f;
  const float lLen = std::sqrt(lx * lx + ly * ly + lz * lz);
  const float Lx = lx / lLen, Ly = ly / lLen, Lz = lz / lLen;
  // Half vector towards a viewer straight in front.
  const float hx = Lx, hy = Ly, hz = Lz + 1.0f;
  const float hLen = std::sqrt(hx * hx + hy * hy + hz * hz);
  const float Hx = hx / hLen, Hy = hy / hLen, Hz = hz / hLen;

  const Rgb warm{1.0f, 0.62f, 0.32f};
  const Rgb cool{0.25f, 0.45f, 0.95f};
  const Rgb skin{0.95f, 0.74f, 0.60f};
  const float edgePixels = 1.5f;
  const float roundness = 0.05f;  // depth over which the body surface turns to face us

  int active[kMaxCapsules];
  for (int y = y0; y <= y1; ++y) {
    const float py = (static_cast<float>(y) + 0.5f) * unitsPerPixel;
    int activeCount = 0;
    float rowLow = 1e9f, rowHigh = -1e9f;
    for (int i = 0; i < figure.count; ++i) {
      if (py < lowY[i] || py > highY[i]) continue;
      active[activeCount++] = i;
      rowLow = std::min(rowLow, lowX[i]);
      rowHigh = std::max(rowHigh, highX[i]);
    }
    if (activeCount == 0) continue;
    const int x0 = std::max(0, static_cast<int>(std::floor(rowLow / unitsPerPixel)));
    const int x1 = std::min(width - 1, static_cast<int>(std::ceil(rowHigh / unitsPerPixel)));
    for (int x = x0; x <= x1; ++x) {
      const Vec2 p{(static_cast<float>(x) + 0.5f) * unitsPerPixel, py};
      Part part = Part::Body;
      Vec2 grad;
      const float d = FigureDistance(figure, active, activeCount, p, &grad, &part);
      const float alpha = std::clamp(0.5f - d / unitsPerPixel / edgePixels, 0.0f, 1.0f);
      if (alpha <= 0.0f) continue;

      // The surface normal of a body inflated from its silhouette: along the
      // distance gradient at the rim, facing the viewer in the middle.
      const float gLen = Length(grad);
      const float gx = gLen > 1e-9f ? grad.x / gLen : 0.0f;
      const float gy = gLen > 1e-9f ? grad.y / gLen : 0.0f;
      const float depth = std::clamp(-d / roundness, 0.0f, 1.0f);
      const float rim = 1.0f - depth;
      float nx = gx * rim, ny = gy * rim, nz = std::sqrt(std::max(0.0f, 1.0f - rim * rim));
      const float nLen = std::sqrt(nx * nx + ny * ny + nz * nz);
      if (nLen > 1e-9f) {
        nx /= nLen;
        ny /= nLen;
        nz /= nLen;
      } else {  // a rim pixel with no usable gradient: face the viewer
        nx = ny = 0.0f;
        nz = 1.0f;
      }
      const float diffuse = std::max(0.0f, nx * Lx + ny * Ly + nz * Lz);
      const float specular = std::pow(std::max(0.0f, nx * Hx + ny * Hy + nz * Hz), 24.0f);

      const float heightInFigure = std::clamp((p.y - figure.ground) / 0.85f, 0.0f, 1.0f);
      Rgb base = part == Part::Head ? skin : Mix(cool, warm, heightInFigure);
      if (part == Part::Leg) base = Mix(base, Rgb{0.0f, 0.0f, 0.0f}, 0.45f);
      const float light = 0.25f + 0.85f * diffuse;
      const float shine = 0.8f * specular;
      float* out = image.at(x, y);
      out[0] = std::min(1.0f, base.r * light + shine) * alpha;
      out[1] = std::min(1.0f, base.g * light + shine) * alpha;
      out[2] = std::min(1.0f, base.b * light + 0.95f * shine) * alpha;
      out[3] = alpha;
    }
  }
  return image;
}

}  // namespace qor::host
