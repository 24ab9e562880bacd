// The per-instance animation clock behind the `time`, `deltaTime` and
// `frame` uniforms: seconds since construction (on a monotonic clock), or
// host time when the process runs with FX_DEMO_CLOCK.
#pragma once

#include <cstdint>

namespace ffglqs {

struct ClockState {
  float time = 0.0f;
  float deltaTime = 0.0f;
  float previousTime = 0.0f;
  int frame = 0;
};

// One clock step. With the host-time clock, t = hostTime mod 4096 s (sign of
// hostTime kept) and the step is limited to 0..0.25 s; otherwise t is the
// time from startNs to nowNs (monotonic nanoseconds), unlimited.
void AdvanceClock(ClockState& clock, bool hostTimeClock, double hostTime, int64_t startNs, int64_t nowNs);

// Reads FX_DEMO_CLOCK once per process, on the first call.
bool HostTimeClockSelected();

class AnimationClock {
 public:
  AnimationClock();
  void Update(double hostTime);
  const ClockState& State() const { return state_; }

 private:
  int64_t startNs_;
  ClockState state_;
};

}  // namespace ffglqs
