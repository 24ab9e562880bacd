// A built-in keyed performer for demos and tests: a lit, soft-edged figure on
// a transparent background that walks, waves and then stops dead.
#pragma once

#include "media/image.h"

namespace qor::host {

// The timeline repeats every 4 seconds:
//   0.0 .. 2.0 s  walks across the frame (legs and one arm swinging, the
//                 other arm waving, a slight bob and sway);
//   2.0 .. 4.0 s  stands completely still in the pose it had at 2.0 s; the
//                 stop is abrupt, so lag and overshoot of anything that
//                 follows the body show clearly.
// Even cycles walk left to right, odd ones back, so there is no jump when the
// timeline repeats (the whole loop is 8 s). The pose at the end of a walk is
// the pose at its start, so the limbs do not jump either.
constexpr double kDemoWalkSeconds = 2.0;
constexpr double kDemoCycleSeconds = 4.0;

// The performer at the given time as a premultiplied picture, rows bottom-up.
// The figure is about 0.8 picture heights tall; the body is opaque with a
// roughly 1.5 pixel antialiased edge, warm at the top and cool towards the
// legs, lit from the upper left with a bright highlight, legs darker; the
// background is transparent black. A pure function of its arguments; an
// empty picture for sizes of 0 or less.
Image RenderDemoPerformer(double seconds, int width, int height);

}  // namespace qor::host
