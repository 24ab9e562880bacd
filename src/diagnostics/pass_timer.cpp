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
  GLuint queries[kPassGroupCount] = {};
  int active = -1;
  bool pending[kPassGroupCount] = {};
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
  if (!gTimer.enabled || group < 0 || group >= kPassGroupCount) return;
  if (!gTimer.created) {
    glGenQueries(kPassGroupCount, gTimer.queries);
    gTimer.created = true;
  }
  if (gTimer.active >= 0) {
    glEndQuery(GL_TIME_ELAPSED);
    gTimer.active = -1;
  }
  glBeginQuery(GL_TIME_ELAPSED, gTimer.queries[group]);
  gTimer.pending[group] = true;
  gTimer.active = group;
  if (gTimer.markedCount < kMaxMarkers) gTimer.marked[gTimer.markedCount++] = group;
}

void PassTimerCollect() {
  (void)gSwitchRead;
  if (!gTimer.enabled) return;
  if (gTimer.active >= 0) {
    glEndQuery(GL_TIME_ELAPSED);
    gTimer.active = -1;
  }
  for (int g = 0; g < kPassGroupCount; ++g) {
    if (!gTimer.pending[g]) continue;
    GLuint64 ns = 0;
    glGetQueryObjectui64v(gTimer.queries[g], GL_QUERY_RESULT, &ns);
    gTimer.window.Add(g, static_cast<double>(ns) / 1000000.0);
    gTimer.pending[g] = false;
  }
  for (int i = 0; i < gTimer.markedCount; ++i) gTimer.lastFrame[i] = gTimer.marked[i];
  gTimer.lastFrameCount = gTimer.markedCount;
  gTimer.markedCount = 0;
  char line[192];
  if (gTimer.window.EndFrame(line, sizeof line)) std::fputs(line, stderr);
}

}  // namespace qor::diagnostics
