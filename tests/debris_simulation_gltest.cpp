// Debris simulation on real GL: spawning at moving edges, drips, the floor,
// the frame sides, death outside the bounds, frame-rate independence and
// body collision, each from hand-made analysis fields and piece states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/debris/material_table.h"
#include "debris_rig.h"
#include "kit/gl_loader.h"
#include "shader_sources.h"

using qortest::DebrisStep;
using qor::debris::kMaterials;
using qortest::DebrisRig;
using qortest::Piece;

namespace {

constexpr int kW = 96, kH = 54;  // aspect 16:9
enum Row { kFragment, kSolid, kLeafPaper, kWater, kViscous, kGasFire, kLight, kSparks, kSandDust, kDigital };

qortest::RgbaAt Constant(float r, float g, float b, float a) {
  return [=](float, float, float* p) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
  };
}

DebrisStep Frame(int row, float dt = 1.0f / 60.0f) {
  DebrisStep f;
  f.materialRow = row;
  f.dt = dt;
  f.amount = 1.0f;
  f.inertia = 1.0f;
  f.collide = 1.0f;
  f.ground = 1.0f;
  return f;
}

Piece Live(float x, float y, float vx, float vy, float grav, float size) {
  Piece p;
  p.pos[0] = x;
  p.pos[1] = y;
  p.vel[0] = vx;
  p.vel[1] = vy;
  p.life = 1.0f;
  p.grav = grav;
  p.size = size;
  p.lifeS = 1.0f;
  return p;
}

int CountAlive(const std::vector<Piece>& pieces) {
  int n = 0;
  for (const Piece& p : pieces) n += p.life > 0.0f ? 1 : 0;
  return n;
}

bool AllZero(const Piece& p) {
  const float* f = &p.pos[0];
  for (int i = 0; i < 16; ++i) {
    if (f[i] != 0.0f) return false;
  }
  return true;
}

struct SpawnCase {
  const char* name;
  float largeBlur;   // mask field B everywhere
  float bodySpeedY;  // physics field G everywhere (uv per second)
  float motionHistory;
  bool useMotion;
  float effectAlpha;
  bool spawns;
};

TEST(DebrisSimulation, PiecesSpawnOnlyAtMovingEdgesAndAgreeAcrossTheFourStages) {
  const SpawnCase cases[] = {
      {"still body", 0.5f, 0.0f, 1.0f, true, 1.0f, false},
      {"slow body (0.13 frame heights/s)", 0.5f, 0.08f, 1.0f, true, 1.0f, false},
      {"moving edge", 0.5f, 0.2f, 1.0f, true, 1.0f, true},
      {"deep inside the silhouette", 0.95f, 0.2f, 1.0f, true, 1.0f, false},
      // The edge measure is 1 - |B - 0.5| x 2; candidates need 0.35.
      {"near the edge (edge 0.4)", 0.8f, 0.2f, 1.0f, true, 1.0f, true},
      {"too far in for an edge (edge 0.3)", 0.85f, 0.2f, 1.0f, true, 1.0f, false},
      {"no motion history", 0.5f, 0.2f, 0.2f, true, 1.0f, false},
      {"motion analysis not running", 0.5f, 0.2f, 0.2f, false, 1.0f, true},
      {"effect image half transparent", 0.5f, 0.2f, 1.0f, true, 0.5f, false},
  };
  for (const SpawnCase& c : cases) {
    SCOPED_TRACE(c.name);
    DebrisRig rig(kW, kH);
    ASSERT_TRUE(rig.ok());
    rig.SetMaskField(Constant(1.0f, 1.0f, c.largeBlur, 0.5f));
    rig.SetMotionField(Constant(c.motionHistory, 0.0f, 0.0f, 0.0f));
    rig.SetPhysField(Constant(0.0f, c.bodySpeedY, 0.0f, 0.0f));
    rig.SetEffectImage(Constant(c.effectAlpha * 0.5f, 0.0f, 0.0f, c.effectAlpha));
    DebrisStep f = Frame(kFragment);
    f.useMotion = c.useMotion;
    rig.Step(f);
    const std::vector<Piece> pieces = rig.Pieces();
    const int alive = CountAlive(pieces);
    if (!c.spawns) {
      EXPECT_EQ(alive, 0);
      continue;
    }
    // Each piece tries with probability min(amount x 0.6 x mSpawn, 0.95).
    EXPECT_GT(alive, 30);
    EXPECT_LT(alive, 85);
    const auto& m = kMaterials[kFragment];
    for (const Piece& p : pieces) {
      if (p.life <= 0.0f) {
        // An unset lifetime factor reads (and is written back) as 1.
        Piece rest = p;
        EXPECT_EQ(rest.lifeS, 1.0f);
        rest.lifeS = 0.0f;
        EXPECT_TRUE(AllZero(rest)) << "a dead piece changed in some stage";
        continue;
      }
      EXPECT_EQ(p.life, 1.0f);
      EXPECT_EQ(p.spawned, 1.0f);
      EXPECT_EQ(p.z, 0.0f);
      EXPECT_GE(p.lifeS, 0.6f);
      EXPECT_LE(p.lifeS, 1.4f);
      EXPECT_GE(p.size, m.mSizeMin * 0.4f - 1e-7f);
      EXPECT_LE(p.size, m.mSizeMax * 2.0f + 1e-7f);
      EXPECT_GE(p.seed, 0.0f);
      EXPECT_LE(p.seed, 97.0f);
      EXPECT_TRUE(p.pos[0] >= 0.0f && p.pos[0] <= 1.0f && p.pos[1] >= 0.0f && p.pos[1] <= 1.0f);
      // Inherited body velocity points up; the outward kick is zero on a flat field.
      EXPECT_GT(p.vel[1], 0.0f);
    }
    // The birth flag lasts one frame.
    rig.SetEffectImage(Constant(0, 0, 0, 0));
    rig.Step(f);
    for (const Piece& p : rig.Pieces()) EXPECT_EQ(p.spawned, 0.0f);
  }
}

TEST(DebrisSimulation, OnlyWaterAndViscousDripFromAStillDownwardEdge) {
  for (int row = 0; row < qor::debris::kMaterialCount; ++row) {
    SCOPED_TRACE("material row " + std::to_string(row));
    DebrisRig rig(kW, kH);
    ASSERT_TRUE(rig.ok());
    // Large blur rising with y: the silhouette's outward normal points down.
    rig.SetMaskField([](float, float v, float* p) {
      p[0] = 1.0f;
      p[1] = 1.0f;
      p[2] = 0.5f + 0.6f * (v - 0.5f);
      p[3] = 0.5f;
    });
    rig.SetMotionField(Constant(1, 0, 0, 0));
    rig.SetEffectImage(Constant(0.5f, 0.5f, 0.5f, 1.0f));
    int drips = 0;
    for (int frame = 0; frame < 3; ++frame) {
      rig.Step(Frame(row));
      for (const Piece& p : rig.Pieces()) {
        if (p.spawned < 0.5f) continue;
        ++drips;
        EXPECT_EQ(p.vel[0], 0.0f);
        EXPECT_NEAR(p.vel[1], -0.05f, 1e-6f);
        EXPECT_EQ(p.vz, 0.0f);
      }
    }
    if (row == kWater || row == kViscous) {
      EXPECT_GT(drips, 0);
    } else {
      EXPECT_EQ(drips, 0);
    }
  }
}

TEST(DebrisSimulation, OneDrawWithFourOutputsWritesTheSameStateAsFourDraws) {
  DebrisRig oneDraw(kW, kH), fourDraws(kW, kH);
  ASSERT_TRUE(oneDraw.ok() && fourDraws.ok());
  fourDraws.system().SetOneDrawSimulation(false);
  for (DebrisRig* rig : {&oneDraw, &fourDraws}) {
    rig->SetMaskField([](float u, float v, float* p) {
      p[0] = v < 0.5f ? 1.0f : 0.0f;
      p[1] = p[0];
      p[2] = std::min(std::max(1.1f - v - 0.2f * u, 0.0f), 1.0f);
      p[3] = 0.5f;
    });
    rig->SetMotionField(Constant(1, 0, 0, 0));
    rig->SetPhysField([](float u, float, float* p) {
      p[0] = u - 0.5f;
      p[1] = 0.3f;
      p[2] = p[3] = 0.0f;
    });
    rig->SetEffectImage(Constant(0.3f, 0.4f, 0.5f, 1.0f));
  }
  for (int row : {kFragment, kWater, kGasFire, kSparks}) {
    for (int frame = 0; frame < 4; ++frame) {
      oneDraw.Step(Frame(row));
      fourDraws.Step(Frame(row));
      const std::vector<Piece> a = oneDraw.Pieces(), b = fourDraws.Pieces();
      ASSERT_GT(CountAlive(a), 0);
      for (size_t i = 0; i < a.size(); ++i) {
        const float* x = &a[i].pos[0];
        const float* y = &b[i].pos[0];
        for (int k = 0; k < 16; ++k) ASSERT_EQ(x[k], y[k]) << "row " << row << ", piece " << i << ", value " << k;
      }
    }
  }
}

struct FloorCase {
  const char* name;
  int row;
  float ground, collide, grav;
  float y;  // start height; the piece moves at (0.3, -0.5)
  bool floored;
};

TEST(DebrisSimulation, FloorCatchesFallingPiecesOnlyWhenGroundCollideAndGravityAllow) {
  const FloorCase cases[] = {
      {"ground on", kSolid, 1.0f, 1.0f, 4.9f, 0.02f, true},
      {"ground at 0.5 exactly", kSolid, 0.5f, 1.0f, 4.9f, 0.02f, false},
      {"collide 0", kSolid, 1.0f, 0.0f, 4.9f, 0.02f, false},
      {"drifting piece (grav 0.05)", kSolid, 1.0f, 1.0f, 0.05f, 0.02f, false},
      {"Light never collides", kLight, 1.0f, 1.0f, 4.9f, 0.02f, false},
      // The floor height 0.04 (0.03 + half the size) is where the piece rests,
      // not a test height to which its size is added again.
      {"0.01 above the floor, still falling", kSolid, 1.0f, 1.0f, 4.9f, 0.0585f, false},
  };
  for (const FloorCase& c : cases) {
    SCOPED_TRACE(c.name);
    DebrisRig rig(kW, kH);
    ASSERT_TRUE(rig.ok());
    const float size = 0.02f;
    rig.SetPieces({Live(0.5f, c.y, 0.3f, -0.5f, c.grav, size)});
    DebrisStep f = Frame(c.row);
    f.amount = 0.0005f;  // no spawning of the others
    f.ground = c.ground;
    f.collide = c.collide;
    rig.Step(f);
    const Piece p = rig.Pieces()[0];
    ASSERT_GT(p.life, 0.0f);
    if (c.floored) {
      EXPECT_FLOAT_EQ(p.pos[1], 0.03f + size * 0.5f);
      EXPECT_GE(p.vel[1], 0.0f);
      // Bounce with restitution, or settled below 0.06.
      EXPECT_TRUE(p.vel[1] == 0.0f || p.vel[1] > 0.06f);
      EXPECT_LT(p.vel[0], 0.3f * (1.0f - kMaterials[static_cast<size_t>(c.row)].mFric * 0.7f) + 1e-4f);
    } else {
      // Flying on downwards, through the floor height or not yet at it.
      EXPECT_LT(p.pos[1], c.y - 0.005f);
      EXPECT_LT(p.vel[1], -0.45f);
      EXPECT_GT(std::fabs(p.pos[1] - (0.03f + size * 0.5f)), 1e-4f);
    }
  }

  // A height that is not a number is not below the floor: the piece is not
  // put back on it but dies, as any piece outside the frame does.
  DebrisRig rig(kW, kH);
  ASSERT_TRUE(rig.ok());
  rig.SetPieces({Live(0.5f, std::nanf(""), 0.3f, -0.5f, 4.9f, 0.02f)});
  DebrisStep f = Frame(kSolid);
  f.amount = 0.0005f;
  rig.Step(f);
  EXPECT_EQ(rig.Pieces()[0].life, 0.0f);
}

TEST(DebrisSimulation, FrameSidesAreWallsWhileCollidingAndPiecesDieOutsideTheBounds) {
  DebrisRig rig(kW, kH);
  ASSERT_TRUE(rig.ok());
  // Walls: pieces heading out through the left and right sides.
  rig.SetPieces({Live(0.002f, 0.5f, -2.0f, 0.0f, 0.0f, 0.02f), Live(0.998f, 0.5f, 2.0f, 0.0f, 0.0f, 0.02f)});
  DebrisStep f = Frame(kSolid);
  f.amount = 0.0005f;
  rig.Step(f);
  std::vector<Piece> p = rig.Pieces();
  EXPECT_EQ(p[0].pos[0], 0.0f);
  EXPECT_GT(p[0].vel[0], 0.0f);
  EXPECT_EQ(p[1].pos[0], 1.0f);
  EXPECT_LT(p[1].vel[0], 0.0f);

  // Without collisions they leave, and die past the bounds.
  rig.SetPieces({Live(0.002f, 0.5f, -2.0f, 0.0f, 0.0f, 0.02f), Live(-0.21f, 0.5f, 0, 0, 0, 0.02f),
                 Live(1.21f, 0.5f, 0, 0, 0, 0.02f), Live(0.5f, -0.21f, 0, 0, 0, 0.02f),
                 Live(0.5f, 1.36f, 0, 0, 0, 0.02f), Live(-0.15f, 1.3f, 0, 0, 0, 0.02f)});
  f.collide = 0.0f;
  rig.Step(f);
  p = rig.Pieces();
  EXPECT_LT(p[0].pos[0], 0.0f);
  EXPECT_GT(p[0].life, 0.0f);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(p[static_cast<size_t>(i)].life, 0.0f) << "piece " << i;
  EXPECT_GT(p[5].life, 0.0f) << "inside the bounds";
}

TEST(DebrisSimulation, ExactDragGivesTheSameFlightAt30And60FramesPerSecond) {
  // Leaf Paper: strong drag (tau 0.09 s at the middle size), so a naive
  // Euler step would differ visibly between the two rates.
  const auto& m = kMaterials[kLeafPaper];
  const float size = (m.mSizeMin + m.mSizeMax) * 0.5f;
  const float x0 = 0.3f, y0 = 0.9f, vx0 = 0.5f, vy0 = 0.8f, grav = 4.9f;
  Piece at[2];
  const int fps[2] = {30, 60};
  for (int k = 0; k < 2; ++k) {
    DebrisRig rig(kW, kH);
    ASSERT_TRUE(rig.ok());
    rig.SetPieces({Live(x0, y0, vx0, vy0, grav, size)});
    DebrisStep f = Frame(kLeafPaper, 1.0f / static_cast<float>(fps[k]));
    f.amount = 0.0005f;
    f.collide = 0.0f;
    for (int i = 0; i < fps[k] / 2; ++i) rig.Step(f);
    at[k] = rig.Pieces()[0];
  }
  // The closed form after half a second.
  const double tau = m.mTau, t = 0.5, k = std::exp(-t / tau), gvy = -grav * tau;
  const double x = x0 + vx0 * tau * (1.0 - k);
  const double y = y0 + gvy * t + (vy0 - gvy) * tau * (1.0 - k);
  for (const Piece& p : at) {
    EXPECT_NEAR(p.pos[0], x, 2e-4);
    EXPECT_NEAR(p.pos[1], y, 2e-4);
    EXPECT_NEAR(p.vel[1], gvy + (vy0 - gvy) * k, 2e-4);
  }
  EXPECT_NEAR(at[0].pos[1], at[1].pos[1], 1e-4);
  EXPECT_NEAR(at[0].life, at[1].life, 1e-5);
}

enum class NotANumber { kNowhere, kInMask, kInLargeBlur };

struct BodyCase {
  const char* name;
  float age;  // seconds
  float z;
  float collide;
  bool bounces;
  NotANumber nan = NotANumber::kNowhere;  // a mask field channel that is not a number
};

TEST(DebrisSimulation, PiecesInsideTheBodyBounceOutOnceOldEnoughAndAtTheBodysDepth) {
  const BodyCase cases[] = {
      {"old piece at the body's depth", 0.2f, 0.0f, 1.0f, true},
      {"young piece (under 0.08 s)", 0.05f, 0.0f, 1.0f, false},
      {"piece far behind the body", 0.2f, 0.5f, 1.0f, false},
      {"collide 0", 0.2f, 0.0f, 0.0f, false},
      // Not a number is not inside the body, and gives no surface normal.
      {"mask not a number", 0.2f, 0.0f, 1.0f, false, NotANumber::kInMask},
      {"large blur not a number", 0.2f, 0.0f, 1.0f, false, NotANumber::kInLargeBlur},
  };
  const auto& m = kMaterials[kSolid];
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    DebrisRig rig(kW, kH);
    ASSERT_TRUE(rig.ok());
    // Inside everywhere; the large blur rises with y, so outward is down.
    const NotANumber nan = c.nan;
    rig.SetMaskField([nan](float, float v, float* p) {
      p[0] = nan == NotANumber::kInMask ? std::nanf("") : 1.0f;
      p[1] = 1.0f;
      p[2] = nan == NotANumber::kInLargeBlur ? std::nanf("") : 0.2f + 0.6f * v;
      p[3] = 0.5f;
    });
    Piece piece = Live(0.5f, 0.5f, 0.0f, 0.3f, 0.0f, 0.02f);
    piece.life = 1.0f - c.age / m.mLife;
    piece.z = c.z;
    rig.SetPieces({piece});
    DebrisStep f = Frame(kSolid);
    f.amount = 0.0005f;
    f.collide = c.collide;
    rig.Step(f);
    const Piece p = rig.Pieces()[0];
    if (c.bounces) {
      EXPECT_NEAR(p.vel[1], -0.3f * m.mRest, 0.01f);
      EXPECT_LT(p.pos[1], 0.5f - 0.01f);  // pushed out by at least the 0.004 + depth term
    } else {
      EXPECT_GT(p.life, 0.0f);
      EXPECT_GT(p.vel[1], 0.29f);
      EXPECT_GT(p.pos[1], 0.5f);
    }
  }
}

// The simulation's hash over the whole seed cycle, on GL: texel (i, n) holds
// four of the hashes a piece draws in frame n (the spawn lottery, the
// turbulence's second kick, a spawn candidate, a birth value), with the
// frame's seed read from a texture so that it is exactly DebrisSystem's.
TEST(DebrisSimulation, HashesKeepTheirVarietyOverTheWholeSeedCycle) {
  qortest::Context();
  ASSERT_TRUE(ffglex::LoadGLEntryPointsOnce());
  constexpr int kFrames = 9973, kPieces = qor::debris::kPieceCount;
  std::vector<float> seeds(kFrames);
  for (int n = 0; n < kFrames; ++n) seeds[static_cast<size_t>(n)] = qor::debris::DebrisSystem::SeedFor(static_cast<uint32_t>(n));
  const std::string fragment = std::string("#version 410 core\n") + qor::shaders::kDebrisHash + R"(
uniform sampler2D seeds;
out vec4 fragColor;
void main()
{
    ivec2 t = ivec2(gl_FragCoord.xy);
    float fi = float(t.x);
    float seed = texelFetch(seeds, ivec2(t.y, 0), 0).r;
    fragColor = vec4(h21(vec2(fi, seed)), h21(vec2(seed, fi + 5.0)),
                     h21(vec2(fi * 1.37 + 3.0, seed * 1.1)), h21(vec2(seed * 0.7, fi + 11.0)));
}
)";
  std::vector<float> h;
  ASSERT_TRUE(qortest::RunProbeProgram("debris simulation probe", fragment, "seeds", {seeds.data(), 1, kFrames, 1},
                                       kPieces, kFrames, &h));

  // The CPU copy of the hash agrees with the shader's.
  int disagree = 0;
  for (int n = 0; n < kFrames; n += 7) {
    for (int i = 0; i < kPieces; ++i) {
      const float fi = static_cast<float>(i), seed = seeds[static_cast<size_t>(n)];
      const float* g = &h[(static_cast<size_t>(n) * kPieces + i) * 4];
      disagree += g[0] == qortest::H21(fi, seed) && g[1] == qortest::H21(seed, fi + 5.0f) ? 0 : 1;
    }
  }
  EXPECT_EQ(disagree, 0);
  // In every stretch of about 1,000 frames each piece draws nearly as many
  // different values as there are frames, late in the cycle as early.
  const char* kHashes[4] = {"h21(i, seed)", "h21(seed, i + 5)", "h21(i x 1.37 + 3, seed x 1.1)",
                            "h21(seed x 0.7, i + 11)"};
  constexpr int kStretch = 997;
  for (int first = 1; first + kStretch <= kFrames; first += kStretch) {
    for (int k = 0; k < 4; ++k) {
      size_t fewest = kStretch;
      for (int i = 0; i < kPieces; ++i) {
        std::vector<float> values;
        for (int n = first; n < first + kStretch; ++n) values.push_back(h[(static_cast<size_t>(n) * kPieces + i) * 4 + k]);
        std::sort(values.begin(), values.end());
        fewest = std::min(fewest, static_cast<size_t>(std::unique(values.begin(), values.end()) - values.begin()));
      }
      EXPECT_GT(fewest, 700u) << kHashes[k] << ", frames " << first << " to " << first + kStretch - 1;
    }
  }
}

}  // namespace
