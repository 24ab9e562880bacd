// The "Material" option's row resolution and the simulation seed.
#include <gtest/gtest.h>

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

TEST(DebrisSeed, FollowsTheFrameCounterModulo9973) {
  EXPECT_FLOAT_EQ(qor::debris::DebrisSystem::SeedFor(1), 1.61803f);
  EXPECT_EQ(qor::debris::DebrisSystem::SeedFor(9973), 1.0f);
  EXPECT_EQ(qor::debris::DebrisSystem::SeedFor(9974), qor::debris::DebrisSystem::SeedFor(1));
  // The remainder is taken on the unsigned counter, so a wrapped counter is fine.
  EXPECT_EQ(qor::debris::DebrisSystem::SeedFor(4294967295u), static_cast<float>(4294967295u % 9973u) * 0.61803f + 1.0f);
}

}  // namespace
