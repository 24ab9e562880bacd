// The "Material" option's row resolution and the simulation seed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "framework/debris/debris_system.h"
#include "framework/debris/material_table.h"

using qor::debris::ResolveMaterial;

namespace {

TEST(MaterialTable, OptionValuesResolveToRows) {
  const struct {
    float value;
    int effectDefault;
    bool enabled;
    int row;
  } cases[] = {
      {0.0f, 6, false, 0},  {0.49f, 6, false, 0},  // None
      {0.5f, 6, true, 6},   {1.0f, 6, true, 6},    // Auto: the effect's row
      {1.0f, 12, true, 9},  {1.0f, -3, true, 0},   // Auto clamps an out-of-range default
      {1.5f, 6, true, 0},   {2.0f, 6, true, 0},    {2.49f, 6, true, 0},  // Fragment
      {9.0f, 6, true, 7},   {11.0f, 6, true, 9},   // Sparks, Digital
      {14.0f, 6, true, 9},  {-0.5f, 6, true, 6},   // beyond the options: clamped / Auto
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value << ", default " << c.effectDefault);
    const auto choice = ResolveMaterial(c.value, c.effectDefault);
    EXPECT_EQ(choice.enabled, c.enabled);
    if (c.enabled) {
      EXPECT_EQ(choice.row, c.row);
    }
  }
}

TEST(MaterialTable, RowsOutsideTheTableClampToItsEnds) {
  EXPECT_EQ(&qor::debris::MaterialRow(-4), &qor::debris::kMaterials[0]);
  EXPECT_EQ(&qor::debris::MaterialRow(10), &qor::debris::kMaterials[9]);
}

TEST(MaterialTable, LightIsTheOnlyMaterialWithoutCollisionAndGasFireTheOnlyOneThatRises) {
  for (int row = 0; row < qor::debris::kMaterialCount; ++row) {
    const auto& m = qor::debris::kMaterials[static_cast<size_t>(row)];
    EXPECT_EQ(m.mCollide == 0.0f, row == 6) << row;
    EXPECT_EQ(m.mG < 0.0f, row == 5) << row;
    EXPECT_EQ(m.mShape, row < 4 ? row : row - 1) << row;  // Water and Viscous share the droplet
  }
}

// Every constant of every material, as the table of fields by material that
// the materials were designed in: one field per line, the ten materials in
// option order. A single changed value in a row fails here.
TEST(MaterialTable, EveryValueOfEveryMaterial) {
  using qor::debris::MaterialPreset;
  const struct {
    const char* field;
    float MaterialPreset::*member;
    float values[qor::debris::kMaterialCount];
  } fields[] = {
      {"mG", &MaterialPreset::mG, {0.03f, 4.9f, 4.9f, 4.9f, 4.9f, -0.9f, 0.0f, 2.2f, 4.9f, 3.0f}},
      {"mTau", &MaterialPreset::mTau, {0.3f, 2.5f, 0.09f, 1.5f, 0.9f, 0.45f, 0.35f, 0.7f, 0.22f, 0.6f}},
      {"mInherit", &MaterialPreset::mInherit, {2.0f, 1.2f, 1.4f, 1.3f, 0.9f, 0.8f, 0.7f, 1.6f, 1.1f, 1.0f}},
      {"mPop", &MaterialPreset::mPop, {0.13f, 0.35f, 0.2f, 0.45f, 0.15f, 0.1f, 0.08f, 0.3f, 0.15f, 0.12f}},
      {"mSpin", &MaterialPreset::mSpin, {3.5f, 6.0f, 1.5f, 0.0f, 0.0f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f}},
      {"mFlutA", &MaterialPreset::mFlutA, {0.0f, 0.0f, 0.28f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
      {"mFlutW", &MaterialPreset::mFlutW, {0.0f, 0.0f, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
      {"mStretch", &MaterialPreset::mStretch, {0.0f, 0.0f, 0.0f, 0.12f, 0.25f, 0.0f, 0.0f, 0.35f, 0.05f, 0.0f}},
      {"mExpand", &MaterialPreset::mExpand, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.2f, 0.0f, 0.0f, 0.0f, 0.0f}},
      {"mTwinkle", &MaterialPreset::mTwinkle, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.3f, 0.0f, 0.0f}},
      {"mAdditive", &MaterialPreset::mAdditive, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f}},
      {"mLife", &MaterialPreset::mLife, {1.8f, 2.2f, 3.0f, 1.4f, 1.6f, 2.0f, 1.0f, 0.9f, 1.6f, 1.2f}},
      {"mSizeMin", &MaterialPreset::mSizeMin, {0.012f, 0.012f, 0.016f, 0.004f, 0.008f, 0.02f, 0.006f, 0.004f, 0.003f, 0.008f}},
      {"mSizeMax", &MaterialPreset::mSizeMax, {0.034f, 0.03f, 0.032f, 0.012f, 0.022f, 0.045f, 0.016f, 0.01f, 0.007f, 0.02f}},
      {"mSpawn", &MaterialPreset::mSpawn, {1.0f, 1.0f, 1.0f, 2.2f, 1.0f, 1.2f, 1.6f, 2.0f, 3.0f, 1.2f}},
      {"mDrip", &MaterialPreset::mDrip, {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
      {"mQuant", &MaterialPreset::mQuant, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}},
      {"mTurb", &MaterialPreset::mTurb, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.25f, 0.05f, 0.0f, 0.02f, 0.0f}},
      {"mSizeBy", &MaterialPreset::mSizeBy, {0.3f, 1.0f, 0.5f, -1.0f, -0.5f, 1.0f, 0.0f, -0.3f, 0.0f, 0.5f}},
      {"mRest", &MaterialPreset::mRest, {0.25f, 0.45f, 0.1f, 0.05f, 0.0f, 0.0f, 0.0f, 0.5f, 0.2f, 0.3f}},
      {"mFric", &MaterialPreset::mFric, {0.4f, 0.3f, 0.6f, 0.25f, 0.9f, 0.05f, 0.0f, 0.2f, 0.5f, 0.3f}},
      {"mCollide", &MaterialPreset::mCollide, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f}},
  };
  for (const auto& f : fields) {
    for (int row = 0; row < qor::debris::kMaterialCount; ++row) {
      EXPECT_EQ(qor::debris::kMaterials[static_cast<size_t>(row)].*f.member, f.values[row])
          << f.field << ", material row " << row;
    }
  }
  const int32_t shapes[qor::debris::kMaterialCount] = {0, 1, 2, 3, 3, 4, 5, 6, 7, 8};
  for (int row = 0; row < qor::debris::kMaterialCount; ++row) {
    EXPECT_EQ(qor::debris::kMaterials[static_cast<size_t>(row)].mShape, shapes[row]) << "mShape, material row " << row;
  }
}

TEST(DebrisSeed, FollowsTheFrameCounterModulo9973) {
  EXPECT_FLOAT_EQ(qor::debris::DebrisSystem::SeedFor(1), 1.61803f);
  EXPECT_EQ(qor::debris::DebrisSystem::SeedFor(9973), 1.0f);
  EXPECT_EQ(qor::debris::DebrisSystem::SeedFor(9974), qor::debris::DebrisSystem::SeedFor(1));
  // The remainder is taken on the unsigned counter, so a wrapped counter is fine.
  EXPECT_EQ(qor::debris::DebrisSystem::SeedFor(4294967295u), qor::debris::DebrisSystem::SeedFor(4294967295u % 9973u));
}

// Every seed is the product rounded to float, then the sum rounded: the
// values the simulation was tuned with, whether or not the build fuses
// multiply-adds (with -ffp-contract=fast and FMA, a plain a * b + c in C++
// rounds once and gives the fused values below).
TEST(DebrisSeed, IsTheTwiceRoundedValueForEveryCounterWhateverTheBuildFuses) {
  int fusedDiffers = 0;
  for (uint32_t n = 0; n < 9973u; ++n) {
    // volatile: this product is stored, so it is rounded on its own.
    volatile float product = static_cast<float>(n) * 0.61803f;
    const float twiceRounded = product + 1.0f;
    const float seed = qor::debris::DebrisSystem::SeedFor(n);
    ASSERT_EQ(seed, twiceRounded) << "counter " << n;
    if (std::fma(static_cast<float>(n), 0.61803f, 1.0f) != seed) ++fusedDiffers;
  }
  EXPECT_EQ(fusedDiffers, 5) << "seeds a fused multiply-add changes";
}

}  // namespace
