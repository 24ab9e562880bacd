// Debris drawing on real GL: the composite with no piece alive, the front
// and back layers, valid premultiplied output for every material, and the
// tile-binned render against the plain one.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "framework/debris/material_table.h"
#include "debris_rig.h"

using qortest::DebrisStep;
using qor::host::Image;
using qortest::DebrisRig;
using qortest::Piece;

namespace {

constexpr int kW = 160, kH = 90;
enum Row { kFragment, kSolid, kLeafPaper, kWater, kViscous, kGasFire, kLight, kSparks, kSandDust, kDigital };

DebrisStep Frame(int row, float amount) {
  DebrisStep f;
  f.materialRow = row;
  f.amount = amount;
  return f;
}

float Quantised(float v) { return std::round(std::min(std::max(v, 0.0f), 1.0f) * 255.0f) / 255.0f; }

// Colour in the upper half brighter than its alpha, to see the clamp.
void Pattern(float u, float v, float* p) {
  const float a = v < 0.25f ? 0.0f : 0.25f + 0.75f * u;
  p[0] = v > 0.5f ? std::min(1.0f, a + 0.3f) : a * 0.8f;
  p[1] = a * 0.5f * v;
  p[2] = a * (1.0f - u);
  p[3] = a;
}

TEST(DebrisRender, WithEveryPieceDeadTheOutputIsTheEffectImageClampedToItsAlpha) {
  DebrisRig rig(kW, kH);
  ASSERT_TRUE(rig.ok());
  rig.SetEffectImage(Pattern);
  rig.Step(Frame(kSparks, 0.0005f));
  const Image out = rig.Output();
  float worst = 0.0f;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      float f[4];
      Pattern((x + 0.5f) / kW, (y + 0.5f) / kH, f);
      const float a = Quantised(f[3]);
      for (int c = 0; c < 4; ++c) {
        const float want = c == 3 ? a : std::min(Quantised(f[c]), a);
        worst = std::max(worst, std::fabs(out.at(x, y)[c] - want));
      }
    }
  }
  EXPECT_LT(worst, 1e-5f);
}

struct LayerCase {
  const char* name;
  float x;  // piece centre; the left half of the effect image is opaque
  float z;
  bool visible;
};

TEST(DebrisRender, PiecesFlyingAtTheCameraLieOverTheBodyAndTheOthersBehindIt) {
  const LayerCase cases[] = {
      {"front, over the opaque half", 0.25f, -0.5f, true},
      {"behind, under the opaque half", 0.25f, 0.5f, false},
      {"just behind the -0.05 line", 0.25f, -0.04f, false},
      {"behind, in the transparent half", 0.75f, 0.5f, true},
  };
  for (const LayerCase& c : cases) {
    SCOPED_TRACE(c.name);
    DebrisRig rig(kW, kH);
    ASSERT_TRUE(rig.ok());
    rig.SetEffectImage([](float u, float, float* p) {
      const float a = u < 0.5f ? 1.0f : 0.0f;
      p[0] = a;
      p[1] = p[2] = 0.0f;
      p[3] = a;
    });
    // A sand grain: opaque, lit, no atlas colour needed.
    Piece grain;
    grain.pos[0] = c.x;
    grain.pos[1] = 0.5f;
    grain.life = 1.0f;
    grain.size = 0.08f;
    grain.lifeS = 1.0f;
    grain.z = c.z;
    rig.SetPieces({grain});
    rig.Step(Frame(kSandDust, 0.0005f));
    const Image out = rig.Output();
    // Perspective about the frame centre, the camera two frame heights away.
    const float seenX = 0.5f + (c.x - 0.5f) * 2.0f / (2.0f + c.z);
    const float* p = out.at(static_cast<int>(seenX * kW), kH / 2);
    const float* q = out.at(static_cast<int>(seenX * kW), kH / 10);  // far from the piece
    if (c.visible) {
      EXPECT_GT(p[1], 0.05f) << "grey grain missing";
      EXPECT_GT(p[3], 0.5f);
    } else {
      EXPECT_NEAR(p[0], 1.0f, 1e-6f);
      EXPECT_NEAR(p[1], 0.0f, 1e-6f);
      EXPECT_NEAR(p[3], 1.0f, 1e-6f);
    }
    EXPECT_EQ(q[1], 0.0f);
  }
}

// A pool of pieces everywhere, at every depth, tumbling, near the floor too;
// half of them dead, to be born on the first frame.
std::vector<Piece> ScatteredPool(int row, unsigned seed) {
  const auto& m = qor::debris::kMaterials[static_cast<size_t>(row)];
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  std::vector<Piece> pool(qor::debris::kPieceCount);
  for (size_t i = 0; i < pool.size(); ++i) {
    if (i % 2 == 1) continue;
    Piece& p = pool[i];
    p.pos[0] = u(rng) * 1.1f - 0.05f;
    p.pos[1] = i % 8 == 0 ? 0.02f + 0.2f * u(rng) : u(rng);
    p.vel[0] = (u(rng) - 0.5f) * 1.5f;
    p.vel[1] = (u(rng) - 0.5f) * 1.5f;
    p.life = 0.05f + 0.95f * u(rng);
    p.grav = m.mG;
    p.angle = u(rng) * 6.0f;
    p.spin = (u(rng) - 0.5f) * 8.0f;
    p.size = (m.mSizeMin + (m.mSizeMax - m.mSizeMin) * u(rng)) * (0.5f + 1.5f * u(rng));
    p.seed = u(rng) * 97.0f;
    p.lifeS = 0.6f + 0.8f * u(rng);
    p.z = -0.9f + 2.5f * u(rng);
    p.vz = (u(rng) - 0.5f);
    p.tilt = u(rng) * 6.0f;
    p.tiltSpeed = (u(rng) - 0.5f) * 4.0f;
  }
  return pool;
}

void BodyImage(float u, float v, float* p) {
  const float a = v < 0.55f ? 1.0f : 0.3f * u;
  p[0] = a * (0.2f + 0.8f * u);
  p[1] = a * v;
  p[2] = a * 0.6f;
  p[3] = a;
}

// A moving silhouette: a blurred band across the middle going up fast.
void MovingBody(DebrisRig& rig) {
  rig.SetMaskField([](float, float v, float* p) {
    const float inside = v < 0.5f ? 1.0f : 0.0f;
    p[0] = inside;
    p[1] = inside;
    p[2] = std::min(std::max(1.0f - (v - 0.2f) / 0.6f, 0.0f), 1.0f);
    p[3] = 0.5f;
  });
  rig.SetMotionField([](float, float, float* p) { p[0] = 1.0f; p[1] = p[2] = p[3] = 0.0f; });
  rig.SetPhysField([](float u, float, float* p) {
    p[0] = 0.3f * (u - 0.5f);
    p[1] = 0.4f;
    p[2] = p[3] = 0.0f;
  });
  rig.SetEffectImage(BodyImage);
}

TEST(DebrisRender, EveryMaterialGivesFinitePremultipliedOutputAndBinningDoesNotChangeThePicture) {
  for (int row = 0; row < qor::debris::kMaterialCount; ++row) {
    SCOPED_TRACE("material row " + std::to_string(row));
    DebrisRig plain(kW, kH), binned(kW, kH);
    ASSERT_TRUE(plain.ok() && binned.ok());
    plain.system().SetTileBinning(false);
    ASSERT_TRUE(binned.system().TileBinning());
    for (DebrisRig* rig : {&plain, &binned}) {
      MovingBody(*rig);
      rig->SetPieces(ScatteredPool(row, 7u + static_cast<unsigned>(row)));
    }
    int drawn = 0;
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      plain.Step(Frame(row, 1.0f));
      binned.Step(Frame(row, 1.0f));
      ASSERT_TRUE(binned.system().LastRenderBinned());
      ASSERT_FALSE(plain.system().LastRenderBinned());
      const Image a = plain.Output();
      const Image b = binned.Output();
      float worst = 0.0f;
      int bad = 0;
      for (size_t i = 0; i < a.rgba.size(); i += 4) {
        const float* p = &a.rgba[i];
        const bool valid = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) &&
                           std::isfinite(p[3]) && p[3] >= 0.0f && p[3] <= 1.0f && p[0] >= 0.0f && p[1] >= 0.0f &&
                           p[2] >= 0.0f && p[0] <= p[3] && p[1] <= p[3] && p[2] <= p[3];
        bad += valid ? 0 : 1;
        for (int c = 0; c < 4; ++c) worst = std::max(worst, std::fabs(Quantised(a.rgba[i + c]) - Quantised(b.rgba[i + c])));
      }
      EXPECT_EQ(bad, 0);
      EXPECT_LE(worst, 1.0f / 255.0f + 1e-6f);
      // Pieces changed the picture somewhere.
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          float f[4];
          BodyImage((x + 0.5f) / kW, (y + 0.5f) / kH, f);
          for (int c = 0; c < 4; ++c) {
            if (std::fabs(a.at(x, y)[c] - Quantised(f[c])) > 0.02f) {
              ++drawn;
              break;
            }
          }
        }
      }
    }
    EXPECT_GT(drawn, 0);
  }
}

}  // namespace
