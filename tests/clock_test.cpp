// The animation clock in both modes.
#include <gtest/gtest.h>

#include "kit/animation_clock.h"

using ffglqs::AdvanceClock;
using ffglqs::ClockState;

TEST(AnimationClock, HostTimeClock) {
  const struct {
    const char* name;
    double previousHostTime;
    double hostTime;
    float expectedTime;
    float expectedDelta;
  } cases[] = {
      {"wraps every 4096 s", 5000.0, 5000.5, 904.5f, 0.25f},
      {"jump back gives 0", 10.0, 2.0, 2.0f, 0.0f},
      {"jump forward limited", 10.0, 13.0, 13.0f, 0.25f},
      {"ordinary step", 1.0, 1.0 + 1.0 / 60.0, 1.0f + 1.0f / 60.0f, 1.0f / 60.0f},
      {"negative keeps its sign", -1.0, -4097.0, -1.0f, 0.0f},
      {"standing still", 3.0, 3.0, 3.0f, 0.0f},
  };
  for (const auto& c : cases) {
    ClockState clock;
    AdvanceClock(clock, true, c.previousHostTime, 0, 0);
    AdvanceClock(clock, true, c.hostTime, 0, 0);
    EXPECT_NEAR(clock.time, c.expectedTime, 1e-4) << c.name;
    EXPECT_NEAR(clock.deltaTime, c.expectedDelta, 1e-4) << c.name;
    EXPECT_EQ(clock.frame, 2) << c.name;
  }
}

TEST(AnimationClock, HostThatNeverSendsTimeGetsZero) {
  ClockState clock;
  for (int i = 0; i < 3; ++i) AdvanceClock(clock, true, 0.0, 0, 0);
  EXPECT_EQ(clock.time, 0.0f);
  EXPECT_EQ(clock.deltaTime, 0.0f);
  EXPECT_EQ(clock.frame, 3);
}

TEST(AnimationClock, WallClockStartsAtConstruction) {
  ClockState clock;
  const int64_t start = 1000000000000LL;
  AdvanceClock(clock, false, 0.0, start, start + 500000000LL);
  EXPECT_EQ(clock.frame, 1);
  EXPECT_NEAR(clock.time, 0.5f, 1e-6);
  EXPECT_NEAR(clock.deltaTime, clock.time, 1e-6) << "first delta equals the first time";
  AdvanceClock(clock, false, 0.0, start, start + 2500000000LL);
  EXPECT_NEAR(clock.deltaTime, 2.0f, 1e-5) << "wall clock steps are not limited";
}
