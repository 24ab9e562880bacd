// The frame clock: the host's time in, this frame's step out. The step is
// the host-time difference clamped to 1/240..1/15 s, 1/60 s without a
// usable previous time; it starts again whenever the physics history does.
#pragma once

#include "framework/frame_math.h"
#include "framework/frame_record.h"

namespace qor::framework {

class FrameClock {
 public:
  // This frame's times from host time `now`; the previous frame's step
  // stays readable in the result for the passes that want it.
  FrameTime Advance(double now) {
    FrameTime time;
    time.now = now;
    time.previousFrameStep = frameStep_;
    frameStep_ = qor::frame::AdvanceFrameStep(lastHostTime_, now);
    time.frameStep = frameStep_;
    return time;
  }
  // The next frame has no previous host time to go by.
  void Restart() { lastHostTime_ = -1.0; }
  float FrameStep() const { return frameStep_; }

 private:
  double lastHostTime_ = -1.0;
  float frameStep_ = 1.0f / 60.0f;
};

}  // namespace qor::framework
