// GPU pass timing (see pass_timer.h). Process-wide and unlocked: markers and
// collection run on the host's GL thread inside frame calls.
#include "diagnostics/pass_timer.h"

#include <cstdio>

#include "kit/gl.h"
#include "kit/platform.h"

namespace qor::diagnostics {
namespace {

// Markers a frame may place; a frame that marks more keeps the first ones.
constexpr int kMaxMarkers = 16;

struct PassTimer {
  bool enabled = false;
  bool created = false;
  // One query per marker, so a group marked twice in a frame (debris builds
  // inside "main") adds both stretches.
  GLuint queries[kMaxMarkers] = {};
  int active = -1;
  PassTimeWindow window;
  // The groups marked since the last collection, in order, and those of
  // the last completed frame.
  int marked[kMaxMarkers] = {};
  int markedCount = 0;
  int lastFrame[kMaxMarkers] = {};
  int lastFrameCount = 0;
};

PassTimer gTimer;
// The switch is read once, when the library is loaded.
const bool gSwitchRead = (gTimer.enabled = platform::EnvironmentVariableExists("FX_PASS_TIMES"), true);

}  // namespace

bool PassTimerEnabled() { return gTimer.enabled; }
void PassTimerForceEnabled(bool enabled) { gTimer.enabled = enabled; }

int PassTimerLastFrameMarkers(int* groups, int capacity) {
  for (int i = 0; groups != nullptr && i < capacity && i < gTimer.lastFrameCount; ++i) groups[i] = gTimer.lastFrame[i];
  return gTimer.lastFrameCount;
}

void PassTimerMarker(int group) {
  if (!gTimer.enabled || group < 0 || group >= kPassGroupCount || group == gTimer.active) return;
  if (!gTimer.created) {
    glGenQueries(kMaxMarkers, gTimer.queries);
    gTimer.created = true;
  }
  if (gTimer.active >= 0) {
    glEndQuery(GL_TIME_ELAPSED);
    gTimer.active = -1;
  }
  // Past the last query the rest of the frame goes untimed.
  if (gTimer.markedCount >= kMaxMarkers) return;
  glBeginQuery(GL_TIME_ELAPSED, gTimer.queries[gTimer.markedCount]);
  gTimer.active = group;
  gTimer.marked[gTimer.markedCount++] = group;
}

PassTimerInterlude::PassTimerInterlude(int group) : resume_(gTimer.active) { PassTimerMarker(group); }

PassTimerInterlude::~PassTimerInterlude() {
  if (resume_ >= 0) PassTimerMarker(resume_);
}

void PassTimerCollect() {
  (void)gSwitchRead;
  if (!gTimer.enabled) return;
  if (gTimer.active >= 0) {
    glEndQuery(GL_TIME_ELAPSED);
    gTimer.active = -1;
  }
  for (int i = 0; i < gTimer.markedCount; ++i) {
    GLuint64 ns = 0;
    glGetQueryObjectui64v(gTimer.queries[i], GL_QUERY_RESULT, &ns);
    gTimer.window.Add(gTimer.marked[i], static_cast<double>(ns) / 1000000.0);
    gTimer.lastFrame[i] = gTimer.marked[i];
  }
  gTimer.lastFrameCount = gTimer.markedCount;
  gTimer.markedCount = 0;
  char line[192];
  if (gTimer.window.EndFrame(line, sizeof line)) std::fputs(line, stderr);
}

}  // namespace qor::diagnostics
