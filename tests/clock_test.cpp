// The animation clock in both modes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "kit/animation_clock.h"

#if defined(__linux__)
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {
std::atomic<int64_t> gRealTimeShiftNs{0};
}

// Stands in for the C library's clock_gettime in this test program, so a
// test can set the system's real-time clock as this process sees it without
// touching the machine's clock. Other clocks pass through unchanged.
extern "C" int clock_gettime(clockid_t id, struct timespec* ts) noexcept {
  if (syscall(SYS_clock_gettime, id, ts) != 0) return -1;
  const int64_t shift = gRealTimeShiftNs.load();
  if (shift != 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE)) {
    const int64_t ns = static_cast<int64_t>(ts->tv_sec) * 1000000000LL + ts->tv_nsec + shift;
    ts->tv_sec = static_cast<time_t>(ns / 1000000000LL);
    ts->tv_nsec = static_cast<long>(ns % 1000000000LL);
  }
  return 0;
}
#endif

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

#if defined(__linux__)
// The system clock set back an hour, then forward a day, between frames (a
// time synchronisation, or someone setting the clock during a show): the
// animation keeps counting the seconds that really passed.
TEST(AnimationClock, SettingTheSystemClockDoesNotMoveIt) {
  if (ffglqs::HostTimeClockSelected()) GTEST_SKIP() << "FX_DEMO_CLOCK is set for this process";
  struct timespec before {};
  ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &before), 0);
  gRealTimeShiftNs = -3600LL * 1000000000LL;
  struct timespec after {};
  ASSERT_EQ(clock_gettime(CLOCK_REALTIME, &after), 0);
  gRealTimeShiftNs = 0;
  ASSERT_LT(after.tv_sec, before.tv_sec - 3500) << "the stand-in moves the real-time clock";

  ffglqs::AnimationClock clock;
  clock.Update(0.0);
  for (const int64_t shiftSeconds : {-3600LL, 86400LL}) {
    gRealTimeShiftNs = shiftSeconds * 1000000000LL;
    const float previous = clock.State().time;
    clock.Update(0.0);
    EXPECT_GE(clock.State().deltaTime, 0.0f) << "clock shifted by " << shiftSeconds << " s";
    EXPECT_LT(clock.State().deltaTime, 1.0f) << "clock shifted by " << shiftSeconds << " s";
    EXPECT_GE(clock.State().time, previous);
    EXPECT_LT(clock.State().time, 5.0f) << "seconds since construction";
  }
  gRealTimeShiftNs = 0;
}
#endif
