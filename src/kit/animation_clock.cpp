// Animation clock (see animation_clock.h).
#include "kit/animation_clock.h"

#include <cmath>

#include "kit/platform.h"

namespace ffglqs {

void AdvanceClock(ClockState& clock, bool hostTimeClock, double hostTime, int64_t startNs, int64_t nowNs) {
  ++clock.frame;
  if (hostTimeClock) {
    const double wrapped = std::isfinite(hostTime) ? std::fmod(hostTime, 4096.0) : 0.0;
    const float t = static_cast<float>(wrapped);
    float dt = t - clock.previousTime;
    if (!(dt > 0.0f)) dt = 0.0f;
    if (dt > 0.25f) dt = 0.25f;
    clock.deltaTime = dt;
    clock.time = t;
    clock.previousTime = t;
  } else {
    const float t = static_cast<float>(nowNs - startNs) / 1000000.0f / 1000.0f;
    clock.deltaTime = t - clock.previousTime;
    clock.time = t;
    clock.previousTime = t;
  }
}

bool HostTimeClockSelected() {
  // A function-local static: initialised once, thread-safely, on first use.
  static const bool selected = qor::platform::EnvironmentVariableExists("FX_DEMO_CLOCK");
  return selected;
}

// Elapsed time on a monotonic clock, so the animation does not jump when the
// computer's clock is set during a show.
AnimationClock::AnimationClock() : startNs_(qor::platform::MonotonicNanoseconds()) {}

void AnimationClock::Update(double hostTime) {
  const bool hostClock = HostTimeClockSelected();
  AdvanceClock(state_, hostClock, hostTime, startNs_, hostClock ? 0 : qor::platform::MonotonicNanoseconds());
}

}  // namespace ffglqs
