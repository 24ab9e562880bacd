// Which main-program variant a frame's values choose: the same tests the
// program makes (relighting at most 0.001, inertia only above 0), limited
// to the variants the effect allows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "framework/main/main_variants.h"

using qor::assembly::kMainSkipAll;
using qor::assembly::kSkipInertia;
using qor::assembly::kSkipRelighting;
using qor::framework::MainSkipsFor;

TEST(MainVariants, SkipsFollowTheProgramsOwnTests) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float volume3D, inertia;
    unsigned available, skips;
  } cases[] = {
      {0.0f, 1.0f, kMainSkipAll, kSkipRelighting},
      {0.001f, 1.0f, kMainSkipAll, kSkipRelighting},
      {0.0011f, 1.0f, kMainSkipAll, 0},
      {0.6f, 0.0f, kMainSkipAll, kSkipInertia},
      {0.6f, -0.0f, kMainSkipAll, kSkipInertia},
      {0.6f, 1e-7f, kMainSkipAll, 0},
      {0.6f, nan, kMainSkipAll, kSkipInertia},  // the wrapper's "Inertia > 0" fails for NaN too
      {nan, 1.0f, kMainSkipAll, 0},             // vol3D's "amt <= 0.001" fails for NaN
      {0.0f, 0.0f, kMainSkipAll, kMainSkipAll},
      {0.0f, 0.0f, kSkipRelighting, kSkipRelighting},
      {0.0f, 0.0f, kSkipInertia, kSkipInertia},
      {0.0f, 0.0f, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MainSkipsFor({c.volume3D, c.inertia}, c.available), c.skips)
        << "Volume_3D " << c.volume3D << ", Inertia " << c.inertia << ", available " << c.available;
  }
}
