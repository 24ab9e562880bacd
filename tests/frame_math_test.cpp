// Frame arithmetic: field size, render scale, frame step, smoothing, bars,
// effect-memory sizes.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/frame_math.h"

using namespace qor::frame;

// 480 wide; the height follows the viewport's proportions between 16 and
// 960. Portraits up to 1:2 keep them exactly; taller strips are squashed.
TEST(FrameMath, FieldSize) {
  const struct {
    int w, h, fieldHeight;
  } cases[] = {
      // landscape
      {1920, 1080, 270}, {1280, 720, 270}, {1, 1, 480}, {0, 0, 480}, {1000, 1001, 480}, {480, 481, 481},
      // bars and strips lying down: raised to 16
      {4000, 100, 16}, {1024, 64, 30}, {1024, 16, 16}, {16384, 16, 16}, {16384, 1, 16},
      // portrait: a 9:16 camera keeps its field, up to 1:2 exactly
      {1080, 1920, 853}, {720, 1280, 853}, {1000, 2000, 960}, {480, 960, 960}, {1000, 1998, 959},
      // standing strips and bars: squashed to 960
      {999, 2000, 960}, {480, 961, 960}, {1080, 2340, 960}, {64, 1024, 960}, {16, 1024, 960}, {1, 16384, 960},
      {16, 16384, 960}, {-5, 10, 960}, {1, 2147483647, 960},
  };
  for (const auto& c : cases) {
    const Size s = FieldSize(c.w, c.h);
    EXPECT_EQ(s.width, 480);
    EXPECT_EQ(s.height, c.fieldHeight) << c.w << "x" << c.h;
  }
}

// The limit from the GL's largest texture leaves room for the flow terms'
// margin on both sides, and never lifts the bound of 960.
TEST(FrameMath, FieldHeightLimitFromTheLargestTexture) {
  const struct {
    int maxTextureSize, limit;
  } cases[] = {{16384, 960}, {968, 960}, {967, 959}, {512, 504}, {20, 16}, {8, 16}, {0, 960}, {-1, 960}};
  for (const auto& c : cases) EXPECT_EQ(FieldHeightLimit(c.maxTextureSize), c.limit) << c.maxTextureSize;
  EXPECT_EQ(FieldSize(16, 1024, FieldHeightLimit(512)).height, 504);
  EXPECT_EQ(FieldSize(1080, 1920, FieldHeightLimit(512)).height, 504);
  EXPECT_EQ(FieldSize(1920, 1080, FieldHeightLimit(512)).height, 270);
  EXPECT_EQ(FieldSize(16, 1024, 100000).height, 960) << "a larger limit does not lift the bound";
  EXPECT_EQ(FieldSize(16, 1024, 0).height, 16);
}

TEST(FrameMath, RenderScaleAndSize) {
  const struct {
    int option, w, h;
    float scale;
    int rw, rh;
  } cases[] = {
      {0, 3840, 2160, 1.0f, 3840, 2160}, {0, 7680, 4320, 0.5f, 3840, 2160}, {1, 7680, 4320, 1.0f, 7680, 4320},
      {2, 1280, 720, 0.75f, 960, 540},   {3, 10, 10, 0.5f, 16, 16},        {7, 1920, 1080, 1.0f, 1920, 1080},
      {-1, 1920, 1080, 1.0f, 1920, 1080}, {0, 0, 0, 1.0f, 16, 16},
  };
  for (const auto& c : cases) {
    const float s = RenderScale(c.option, c.w, c.h);
    EXPECT_FLOAT_EQ(s, c.scale) << c.option << " " << c.w << "x" << c.h;
    const Size r = RenderSize(c.w, c.h, s);
    EXPECT_EQ(r.width, c.rw);
    EXPECT_EQ(r.height, c.rh);
  }
  const float s = RenderScale(0, 4096, 2400);
  EXPECT_LT(s, 0.92f) << "4096x2400 is scaled";
  EXPECT_GT(s, 0.91f);
}

TEST(FrameMath, BigOutput) {
  EXPECT_FALSE(IsBigOutput(true, Size{2000, 2000}));
  EXPECT_TRUE(IsBigOutput(true, Size{2001, 2000}));
  EXPECT_FALSE(IsBigOutput(false, Size{4000, 4000}));
}

TEST(FrameMath, FrameStep) {
  const struct {
    const char* name;
    double last, now;
    float dt;
  } cases[] = {
      {"no previous time", -1.0, 5.0, 1.0f / 60.0f},
      {"standing still", 5.0, 5.0, 1.0f / 60.0f},
      {"jump back", 5.0, 2.0, 1.0f / 60.0f},
      {"one second gap", 5.0, 6.0, 1.0f / 15.0f},
      {"one millisecond", 5.0, 5.001, 1.0f / 240.0f},
      {"thirty fps", 5.0, 5.0 + 1.0 / 30.0, 1.0f / 30.0f},
  };
  for (const auto& c : cases) {
    double last = c.last;
    EXPECT_FLOAT_EQ(AdvanceFrameStep(last, c.now), c.dt) << c.name;
    EXPECT_EQ(last, c.now) << c.name;
  }
}

TEST(FrameMath, SmoothingAndDecay) {
  EXPECT_NEAR(1.0 - SmoothingFactor(0.8f, 1.0f / 60.0f), 0.28, 1e-6);
  EXPECT_NEAR(1.0 - SmoothingFactor(0.8f, 1.0f / 30.0f), 0.4816, 1e-6);
  EXPECT_NEAR(1.0 - SmoothingFactor(1.0f, 1.0f / 60.0f), 0.1, 1e-6);
  EXPECT_NEAR(1.0 - SmoothingFactor(0.0f, 1.0f / 60.0f), 1.0, 1e-12);
  EXPECT_NEAR(1.0 - SmoothingFactor(-2.0f, 1.0f / 60.0f), 1.0, 1e-12) << "no NaN from a negative setting";
  EXPECT_NEAR(DecayPerFrame(0.92f, 1.0f / 30.0f), 0.92 * 0.92, 1e-6);
  EXPECT_NEAR(DecayPerFrame(0.0f, 1.0f / 60.0f), 0.0, 1e-12);
  EXPECT_NEAR(DecayPerFrame(5.0f, 1.0f / 60.0f), 0.999, 1e-6);
}

TEST(FrameMath, BarCounter) {
  float counter = 0.0f, last = 0.0f;
  for (float phase : {0.9f, 0.95f}) UpdateBarCounter(counter, last, phase);
  EXPECT_EQ(counter, 0.0f);
  UpdateBarCounter(counter, last, 0.02f);
  EXPECT_EQ(counter, 1.0f);
  UpdateBarCounter(counter, last, 0.9f);
  UpdateBarCounter(counter, last, 0.45f);
  EXPECT_EQ(counter, 1.0f) << "a drop of exactly 0.45 is not a bar";
}

TEST(FrameMath, WarmUpCountsTwoColdRuns) {
  int counter = 2;
  float warm[4];
  for (float& w : warm) {
    w = Warm(counter);
    CountDown(counter);
  }
  EXPECT_EQ(warm[0], 0.0f);
  EXPECT_EQ(warm[1], 0.0f);
  EXPECT_EQ(warm[2], 1.0f);
  EXPECT_EQ(warm[3], 1.0f);
  EXPECT_EQ(counter, 0);
}

TEST(FrameMath, EffectMemorySizes) {
  EXPECT_EQ(HistorySize(3840, 2160, 0.5f), (Size{1920, 1080}));
  EXPECT_EQ(HistorySize(3840, 2160, 1.0f), (Size{1920, 1080}));
  EXPECT_EQ(HistorySize(4, 4, 0.5f), (Size{8, 8}));
  EXPECT_EQ(PreSize(Size{1920, 1080}, 1080, 1.0f, 0.5f, 1036800.0), (Size{1280, 720}));
  EXPECT_EQ(PreSize(Size{1280, 720}, 720, 1.0f, 0.5f, 1036800.0), (Size{1280, 720}));
  EXPECT_EQ(PreSize(Size{1920, 1080}, 1080, 1.0f, 0.5f, 921600.0), (Size{1280, 720}));
}

TEST(FrameMath, RoundingHalvesAwayFromZero) {
  EXPECT_EQ(RoundHalfAway(2.5), 3);
  EXPECT_EQ(RoundHalfAway(-2.5), -3);
  EXPECT_EQ(RoundHalfAway(1.4), 1);
  EXPECT_EQ(RoundHalfAway(std::nan("")), 0);
}

