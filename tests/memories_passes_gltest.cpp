// The effect memories on real GL (src/framework/memories): the history of
// past input frames, the pre pass, the iterated state memory, and the clocks
// and sizes each pass of an effect sees (beatClock, time, frame, resolution),
// read back through probe effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "gl_support.h"

using qor::host::Image;
using qortest::EffectRunner;

namespace {

// A flat opaque picture whose red channel names the frame (k / 255 survives
// the 8-bit history slots exactly).
Image Tagged(int k) {
  return qortest::MakeImage(8, 8, [k](float, float, float* p) {
    p[0] = static_cast<float>(k % 256) / 255.0f;
    p[1] = 0.5f;
    p[2] = 0.25f;
    p[3] = 1.0f;
  });
}

int Tag(float r) { return static_cast<int>(std::lround(r * 255.0f)); }

// Column i < 4: (frame tag of echoTex i, echoAge[i], echoCount); column 4:
// sizes of echoTex0 and echoTex3; column 5: colour of echoTex0 left and right.
const char* kHistoryProbe = R"(// history probe; no generic inertia
void main()
{
    int col = int(gl_FragCoord.x);
    if (col < 4) fragColor = vec4(echoAt(col, vec2(0.5)).r, echoAge[col], float(echoCount), 0.0);
    else if (col == 4) fragColor = vec4(vec2(textureSize(echoTex0, 0)), vec2(textureSize(echoTex3, 0)));
    else fragColor = vec4(echoAt(0, vec2(0.25, 0.5)).rb, echoAt(0, vec2(0.75, 0.5)).rb);
}
)";

std::unique_ptr<EffectRunner> HistoryRunner(int frames, bool withDelay = false) {
  ProbeOptions o;
  o.source = kHistoryProbe;
  o.historyFrames = frames;
  if (withDelay) o.ownParams = {"Delay"};
  auto r = std::make_unique<EffectRunner>(o, 8, 1);
  r->SetParam("Render_Scale", 1.0f);  // Full: the probe draws straight into the float framebuffer
  return r;
}

}  // namespace

// Frames every 1/60 s: the first frame fills every slot; then one slot per
// capture interval (every sixth or seventh frame at 0.1 s, every second frame
// with an effect "Delay" of 0, which is raised to 0.02 s), in ring order;
// echoTex0 is the newest capture, indices at or beyond N repeat the oldest;
// echoAge is the age of each, echoCount is N. A host-clock gap over 1.5 s or
// a jump back fills every slot again; a 1.4 s gap is an ordinary capture.
TEST(History, CapturesFillTheRingAndBindNewestFirst) {
  const struct {
    int frames;
    bool delayZero;
    int minGap, maxGap;
  } cases[] = {{2, false, 6, 7}, {3, false, 6, 7}, {4, false, 6, 7}, {2, true, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "N " << c.frames << (c.delayZero ? ", Delay 0" : ""));
    auto r = HistoryRunner(c.frames, c.delayZero);
    ASSERT_TRUE(r->ok());
    if (c.delayZero) {
      ASSERT_TRUE(r->SetParam("Delay", 0.0f));
    }
    struct Capture {
      int tag;
      double time;
    };
    std::deque<Capture> ring;  // newest at the back, N entries
    int lastCapture = 1;  // tag of the frame last captured
    double now = 20.0;
    auto frame = [&](int k, double t, const char* when) {
      SCOPED_TRACE(testing::Message() << "frame tag " << k << " (" << when << ")");
      now = t;
      r->Upload(Tagged(k));
      r->SetTime(now);
      if (!r->Frame()) {
        ADD_FAILURE() << "frame failed";
        return false;
      }
      const Image img = r->Read();
      const int newest = Tag(img.at(0, 0)[0]);
      if (newest == k) {
        if (ring.empty() || std::string(when) == "full") {
          ring.assign(c.frames, Capture{k, now});
        } else {
          ring.push_back(Capture{k, now});
          ring.pop_front();
        }
      }
      for (int i = 0; i < 4; ++i) {
        const Capture& want = ring[ring.size() - 1 - std::min(i, c.frames - 1)];
        EXPECT_EQ(Tag(img.at(i, 0)[0]), want.tag) << "echoTex" << i;
        EXPECT_NEAR(img.at(i, 0)[1], now - want.time, 1e-4) << "echoAge " << i;
        EXPECT_EQ(img.at(i, 0)[2], static_cast<float>(c.frames)) << "echoCount";
      }
      return newest == k;
    };
    // First frame: a full capture.
    ASSERT_TRUE(frame(1, now, "full"));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r->Read().at(i, 0)[1], 0.0f);
    int captures = 0;
    for (int k = 2; k <= 40; ++k) {
      const bool captured = frame(k, 20.0 + (k - 1) / 60.0, "steady");
      const int gap = k - lastCapture;
      if (captured) {
        EXPECT_GE(gap, c.minGap) << "frame tag " << k;
        EXPECT_LE(gap, c.maxGap) << "frame tag " << k;
        lastCapture = k;
        ++captures;
      } else {
        EXPECT_LT(gap, c.maxGap) << "frame tag " << k << ": a capture is overdue";
      }
    }
    EXPECT_GE(captures, 39 / c.maxGap);
    // A 1.4 s gap: one slot.
    EXPECT_TRUE(frame(41, now + 1.4, "ordinary"));
    EXPECT_NE(Tag(r->Read().at(1, 0)[0]), 41);
    // A 2 s pause, then a jump back: every slot.
    EXPECT_TRUE(frame(42, now + 2.0, "full"));
    EXPECT_TRUE(frame(43, now - 5.0, "full"));
    EXPECT_FALSE(frame(44, now + 1 / 60.0, "steady"));
  }
}

// Slot size: GL viewport times the history scale (0.5), at least 8, area at
// most 1920 x 1080; a slot holds the visible part of the input scaled.
TEST(History, SlotSizeFollowsTheViewport) {
  const struct {
    int vw, vh, w, h;
  } cases[] = {
      {64, 36, 32, 18},
      {10, 10, 8, 8},
      {3840, 2160, 1920, 1080},
      {4000, 3000, 1662, 1247},  // 2000 x 1500 scaled by sqrt(2073600 / 3000000), truncated
      {100, 20, 50, 10},
  };
  auto r = HistoryRunner(4);
  ASSERT_TRUE(r->ok());
  // 16 x 8 visible in a 32 x 16 texture: red left half, blue right half.
  const Image halves = qortest::MakeImage(16, 8, [](float u, float, float* p) {
    p[0] = u < 0.5f ? 1.0f : 0.0f;
    p[1] = 0.0f;
    p[2] = u < 0.5f ? 0.0f : 1.0f;
    p[3] = 1.0f;
  });
  r->Upload(halves, true, 32, 16);
  double t = 1.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vw << " x " << c.vh);
    r->SetTime(t += 0.5);
    ASSERT_TRUE(r->FrameAt(0, 0, c.vw, c.vh));
    const Image img = r->Read();
    EXPECT_EQ(img.at(4, 0)[0], static_cast<float>(c.w));
    EXPECT_EQ(img.at(4, 0)[1], static_cast<float>(c.h));
    EXPECT_EQ(img.at(4, 0)[2], static_cast<float>(c.w)) << "every slot has the same size";
    EXPECT_EQ(img.at(4, 0)[3], static_cast<float>(c.h));
    EXPECT_EQ(img.at(5, 0)[0], 1.0f) << "left of the slot: the left of the visible input";
    EXPECT_EQ(img.at(5, 0)[1], 0.0f);
    EXPECT_EQ(img.at(5, 0)[2], 0.0f);
    EXPECT_EQ(img.at(5, 0)[3], 1.0f) << "right of the slot: the right of the visible input";
    // A re-made slot set starts with a full capture.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(img.at(i, 0)[1], 0.0f);
  }
}

namespace {

// Pre probe: fxPre writes its uv and the resolution it sees. The main pass
// shows the pre target's size and preTexel, and one pre texel's content. At
// "Render_Scale" 50% the main pass draws into an 8-bit target, so it writes
// only the pre size, as bytes, everywhere.
const char* kPreProbe = R"(// pre probe; no generic inertia
vec4 fxPre(vec2 uv) { return vec4(uv, resolution); }
void main()
{
    vec2 s = vec2(textureSize(preTex, 0));
    if (Render_Scale > 2.5) {
        fragColor = vec4(floor(s.x / 256.0), mod(s.x, 256.0), floor(s.y / 256.0), mod(s.y, 256.0)) / 255.0;
        return;
    }
    int col = int(gl_FragCoord.x);
    if (col == 0) fragColor = vec4(s, preTexel);
    else fragColor = preCell(vec2(0.3, 0.6));
}
)";

}  // namespace

// Pre size from the render size: the pre scale (0.5), but never fewer than
// 720 lines when the render is taller than 720, no reduction at all for
// renders of 720 lines or less, at most 1,036,800 pixels. preTexel is one
// pre texel; preTex holds what fxPre wrote, and fxPre sees the render size
// as its resolution.
TEST(PrePass, SizeTexelAndContent) {
  const struct {
    int vw, vh;
    float renderScale;  // option index: 1 Full, 3 50%
    int w, h;           // pre size; at Full also the render size unless stated
    int rw, rh;         // render size, 0: the viewport
  } cases[] = {
      {64, 36, 1.0f, 64, 36, 0, 0},
      {1280, 720, 1.0f, 1280, 720, 0, 0},
      {1920, 1080, 1.0f, 1280, 720, 0, 0},
      {2560, 1440, 1.0f, 1280, 720, 0, 0},
      {1000, 1000, 1.0f, 720, 720, 0, 0},
      {3840, 2160, 1.0f, 1357, 763, 0, 0},  // 1920 x 1080 is over 1,036,800: scaled by 1/sqrt(2), truncated
      {10, 10, 1.0f, 16, 16, 16, 16},       // the render size is at least 16 x 16
      {2560, 1440, 3.0f, 1280, 720, 0, 0},  // renders 1280 x 720: not reduced
      {3000, 1600, 3.0f, 1350, 720, 0, 0},  // renders 1500 x 800: 720 lines
  };
  ProbeOptions o;
  o.source = kPreProbe;
  o.pre = true;
  EffectRunner r(o, 4, 1);
  ASSERT_TRUE(r.ok());
  r.Upload(Tagged(1));
  double t = 1.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vw << " x " << c.vh << " at option " << c.renderScale);
    r.SetParam("Render_Scale", c.renderScale);
    r.SetTime(t += 1 / 60.0);
    ASSERT_TRUE(r.FrameAt(0, 0, c.vw, c.vh));
    const Image img = r.Read();
    const float* p = img.at(0, 0);
    if (c.renderScale > 2.5f) {
      EXPECT_EQ(Tag(p[0]) * 256 + Tag(p[1]), c.w);
      EXPECT_EQ(Tag(p[2]) * 256 + Tag(p[3]), c.h);
      continue;
    }
    EXPECT_EQ(p[0], static_cast<float>(c.w));
    EXPECT_EQ(p[1], static_cast<float>(c.h));
    EXPECT_FLOAT_EQ(p[2], 1.0f / c.w);
    EXPECT_FLOAT_EQ(p[3], 1.0f / c.h);
    // The pre texel holding uv (0.3, 0.6): its centre's uv and the render size.
    const float* q = img.at(1, 0);
    EXPECT_NEAR(q[0], (std::floor(0.3 * c.w) + 0.5) / c.w, 1e-3);
    EXPECT_NEAR(q[1], (std::floor(0.6 * c.h) + 0.5) / c.h, 1e-3);
    EXPECT_EQ(q[2], static_cast<float>(c.rw > 0 ? c.rw : c.vw)) << "fxPre sees the render size";
    EXPECT_EQ(q[3], static_cast<float>(c.rh > 0 ? c.rh : c.vh));
  }
}

namespace {

// State probe: each iteration counts itself in r, writes the sequence of
// iteration numbers of this frame into g (0 -> 1, 1 -> 6, 2 -> 27), and the
// step it was given into b. The main pass shows the state, its own stateDt
// and stateTexel, and the state size.
const char* kStateProbe = R"(// state probe; no generic inertia
vec4 fxState(vec2 uv)
{
    vec4 s = stateCell(uv);
    float seq = (stateIter == 0 ? 0.0 : s.g) * 4.0 + float(stateIter + 1);
    return vec4(s.r + 1.0, seq, stateDt, 0.0);
}
void main()
{
    int col = int(gl_FragCoord.x);
    vec2 s = vec2(textureSize(stateTex, 0));
    if (col == 0) fragColor = stateCell(vec2(0.5));
    else if (col == 1) fragColor = vec4(stateDt, stateTexel, 0.0);
    else fragColor = vec4(s, 0.0, 0.0);
}
)";

}  // namespace

// Three iterations a frame, each reading the last; the main pass reads the
// third's result. The memory persists; a pause of the host clock over 1 s, a
// jump back or a re-made pair wipes it and gives stateDt 1/60; otherwise
// stateDt is the host-time step clamped to 1/240..1/15, one value for all
// iterations of the frame.
TEST(StatePass, IteratesPersistsAndResets) {
  ProbeOptions o;
  o.source = kStateProbe;
  o.state = true;
  o.stateIterations = 3;
  EffectRunner r(o, 64, 36);
  ASSERT_TRUE(r.ok());
  r.SetParam("Render_Scale", 1.0f);
  r.Upload(Tagged(1));
  const struct {
    double gap;  // host time since the last frame
    int vw;      // GL viewport width (height 36)
    float count;  // iterations since the memory was last wiped
    double dt;
    const char* what;
  } frames[] = {
      // Steps are binary fractions so that host-time differences are exact.
      {0.0, 64, 3, 1 / 60.0, "first frame"},
      {1 / 32.0, 64, 6, 1 / 32.0, "32 Hz"},
      {1 / 1024.0, 64, 9, 1 / 240.0, "under 1 ms, raised"},
      {0.5, 64, 12, 1 / 15.0, "half a second, clamped"},
      {1.0, 64, 15, 1 / 15.0, "exactly one second is no pause"},
      {2.0, 64, 3, 1 / 60.0, "two second pause wipes"},
      {1 / 64.0, 64, 6, 1 / 64.0, "64 Hz"},
      {1.25, 64, 3, 1 / 60.0, "a pause of 1.25 s wipes"},
      {1 / 64.0, 64, 6, 1 / 64.0, "64 Hz"},
      {-3.0, 64, 3, 1 / 60.0, "clock jumped back"},
      {1 / 64.0, 64, 6, 1 / 64.0, "64 Hz"},
      {1 / 64.0, 32, 3, 1 / 60.0, "new viewport re-makes the pair"},
      {1 / 64.0, 32, 6, 1 / 64.0, "64 Hz"},
  };
  double now = 5.5;
  for (const auto& f : frames) {
    SCOPED_TRACE(f.what);
    now += f.gap;
    r.SetTime(now);
    ASSERT_TRUE(r.FrameAt(0, 0, f.vw, 36));
    const Image img = r.Read();
    const float* s = img.at(0, 0);
    EXPECT_EQ(s[0], f.count);
    EXPECT_EQ(s[1], 27.0f) << "iterations 0, 1, 2, each on the last one's result";
    EXPECT_NEAR(s[2], f.dt, 2e-5) << "stateDt of the state pass";
    EXPECT_FLOAT_EQ(img.at(1, 0)[0], static_cast<float>(f.dt)) << "stateDt of the main pass";
    EXPECT_FLOAT_EQ(img.at(1, 0)[1], 1.0f / f.vw);
    EXPECT_FLOAT_EQ(img.at(1, 0)[2], 1.0f / 36);
    EXPECT_EQ(img.at(2, 0)[0], static_cast<float>(f.vw));
    EXPECT_EQ(img.at(2, 0)[1], 36.0f);
  }
}

// State size: the GL viewport (state scale 1.0), area at most 1920 x 1080.
TEST(StatePass, SizeIsCappedAtFullHdArea) {
  const struct {
    int vw, vh, w, h;
  } cases[] = {{64, 36, 64, 36}, {1920, 1080, 1920, 1080}, {3840, 2160, 1920, 1080}, {3000, 1000, 2494, 831}, {4, 4, 8, 8}};
  ProbeOptions o;
  o.source = kStateProbe;
  o.state = true;
  EffectRunner r(o, 4, 1);
  ASSERT_TRUE(r.ok());
  r.SetParam("Render_Scale", 1.0f);
  r.Upload(Tagged(1));
  double t = 0.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vw << " x " << c.vh);
    r.SetTime(t += 1 / 60.0);
    ASSERT_TRUE(r.FrameAt(0, 0, c.vw, c.vh));
    const Image img = r.Read();
    EXPECT_EQ(img.at(2, 0)[0], static_cast<float>(c.w));
    EXPECT_EQ(img.at(2, 0)[1], static_cast<float>(c.h));
    EXPECT_FLOAT_EQ(img.at(1, 0)[1], 1.0f / c.w);
    EXPECT_FLOAT_EQ(img.at(1, 0)[2], 1.0f / c.h);
  }
}

namespace {

// What each pass of an effect sees of the clocks and sizes. fxPre and fxState
// write (time, frame, beatClock) in the left half of their targets and their
// resolution in the right half (fxState adds the pre pass's resolution width,
// read from preTex); the main pass shows its own values and both
// memories. At "Render_Scale" 50% the main pass draws into an 8-bit target,
// so it writes the resolution widths of main and pre and the state pass's
// resolution, divided by 255.
const char* kClockProbe = R"(// clock probe; no generic inertia
vec4 seen(vec2 uv) { return uv.x < 0.5 ? vec4(time, float(frame), beatClock, 0.0) : vec4(resolution, 0.0, 0.0); }
vec4 fxPre(vec2 uv) { return seen(uv); }
vec4 fxState(vec2 uv)
{
    vec4 v = seen(uv);
    if (uv.x < 0.5) v.w = preCell(vec2(0.75, 0.5)).x;  // the state pass reads the pre target too
    return v;
}
void main()
{
    if (Render_Scale > 2.5) {
        fragColor = vec4(resolution.x, preCell(vec2(0.75, 0.5)).x, stateCell(vec2(0.75, 0.5)).xy) / 255.0;
        return;
    }
    int col = int(gl_FragCoord.x);
    if (col == 0) fragColor = seen(vec2(0.25, 0.5));
    else if (col == 1) fragColor = seen(vec2(0.75, 0.5));
    else if (col == 2) fragColor = preCell(vec2(0.25, 0.5));
    else if (col == 3) fragColor = preCell(vec2(0.75, 0.5));
    else if (col == 4) fragColor = stateCell(vec2(0.25, 0.5));
    else fragColor = stateCell(vec2(0.75, 0.5));
}
)";

std::unique_ptr<EffectRunner> ClockRunner() {
  ProbeOptions o;
  o.source = kClockProbe;
  o.pre = true;
  o.state = true;
  auto r = std::make_unique<EffectRunner>(o, 64, 36);
  r->Upload(Tagged(1));
  r->SetParam("Render_Scale", 1.0f);
  return r;
}

}  // namespace

// beatClock: the main pass sees the bar counter after this frame's update
// plus the phase; the pre and state passes, which run earlier, see the
// counter before it. A phase drop of more than half a bar counts a bar; a
// drop of exactly 0.45 does not.
TEST(EffectClocks, BeatClockCountsBarsForMainAfterPreAndState) {
  auto r = ClockRunner();
  ASSERT_TRUE(r->ok());
  const struct {
    float phase;
    float main, before;
  } frames[] = {
      {0.9f, 0.9f, 0.9f},  {0.95f, 0.95f, 0.95f}, {0.02f, 1.02f, 0.02f}, {0.5f, 1.5f, 1.5f},
      {0.05f, 1.05f, 1.05f}, {0.6f, 1.6f, 1.6f},  {0.05f, 2.05f, 1.05f}, {0.3f, 2.3f, 2.3f},
  };
  double t = 2.0;
  for (const auto& f : frames) {
    SCOPED_TRACE(testing::Message() << "phase " << f.phase);
    r->SetBeat(120.0f, f.phase);
    r->SetTime(t += 1 / 60.0);
    ASSERT_TRUE(r->Frame());
    const Image img = r->Read();
    EXPECT_FLOAT_EQ(img.at(0, 0)[2], f.main) << "main";
    EXPECT_NEAR(img.at(2, 0)[2], f.before, 2e-3) << "pre";
    EXPECT_NEAR(img.at(4, 0)[2], f.before, 2e-3) << "state";
  }
}

// time and frame are the same in the pre, state and main passes of a frame
// (the instance's animation clock; frame is 1 on the first frame). The main
// pass's resolution is the declared viewport, the pre pass's the render size,
// the state pass's the GL viewport; drawn into the scale target at 50%, the
// main pass sees the target's size.
TEST(EffectClocks, TimeFrameAndResolutionPerPass) {
  auto r = ClockRunner();
  ASSERT_TRUE(r->ok());
  const auto& clock = r->effect().GetClock();
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(testing::Message() << "frame " << n);
    r->SetTime(7.0 + n / 60.0);
    ASSERT_TRUE(r->FrameAt(0, 0, 32, 18));  // declared 64 x 36
    const Image img = r->Read();
    const float time = clock.State().time;
    EXPECT_EQ(clock.State().frame, n);
    EXPECT_EQ(img.at(0, 0)[0], time) << "main";
    EXPECT_EQ(img.at(0, 0)[1], static_cast<float>(n)) << "main";
    for (int col : {2, 4}) {
      EXPECT_NEAR(img.at(col, 0)[0], time, std::max(1e-4, time * 1e-3)) << (col == 2 ? "pre" : "state");
      EXPECT_EQ(img.at(col, 0)[1], static_cast<float>(n)) << (col == 2 ? "pre" : "state");
    }
    EXPECT_EQ(img.at(1, 0)[0], 64.0f) << "main: declared viewport";
    EXPECT_EQ(img.at(1, 0)[1], 36.0f);
    EXPECT_EQ(img.at(3, 0)[0], 32.0f) << "pre: render size";
    EXPECT_EQ(img.at(3, 0)[1], 18.0f);
    EXPECT_EQ(img.at(4, 0)[3], 32.0f) << "state reads preTex";
    EXPECT_EQ(img.at(5, 0)[0], 32.0f) << "state: GL viewport";
    EXPECT_EQ(img.at(5, 0)[1], 18.0f);
  }
  // 50%: a 64 x 36 viewport renders 32 x 18 into the scale target.
  r->SetParam("Render_Scale", 3.0f);
  r->SetTime(8.0);
  ASSERT_TRUE(r->Frame());
  const Image img = r->Read();
  const float* p = img.at(0, 0);
  EXPECT_EQ(Tag(p[0]), 32) << "main: scale target width";
  EXPECT_EQ(Tag(p[1]), 32) << "pre: render width";
  EXPECT_EQ(Tag(p[2]), 64) << "state: GL viewport";
  EXPECT_EQ(Tag(p[3]), 36);
}
