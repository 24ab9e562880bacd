// qor_render's parameter animation without GL: how key times are read, and
// what value a track gives between, on and around its keys.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "render/parameter_animation.h"

namespace {

using qor::host::KeyTime;
using qor::host::ParameterTrack;
using qor::host::ParseKeyTime;
using qor::host::SplitKeyValue;

TEST(KeyTimeParse, SecondsAndFrameNumbers) {
  struct Case {
    const char* text;
    double amount;
    bool isFrame;
  };
  const Case good[] = {
      {"0", 0, false},     {"2.5", 2.5, false}, {"2.5s", 2.5, false}, {" 1 ", 1, false},
      {".5", 0.5, false},  {"1e1", 10, false},  {"f0", 0, true},      {"f120", 120, true},
      {"F7", 7, true},
  };
  for (const Case& c : good) {
    SCOPED_TRACE(c.text);
    KeyTime time{-1, !c.isFrame};
    ASSERT_TRUE(ParseKeyTime(c.text, &time));
    EXPECT_EQ(time.amount, c.amount);
    EXPECT_EQ(time.isFrame, c.isFrame);
  }
  const char* bad[] = {"",    "s",   "f",    "f-3", "f1.5", "-1",   "soon", "1x",
                       "inf", "nan", "0x10", "2ss", "f 3",  "1..2", "+",    "f12345678901"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    KeyTime time;
    EXPECT_FALSE(ParseKeyTime(text, &time));
  }
  // A frame number counts at the render's rate.
  EXPECT_DOUBLE_EQ((KeyTime{120, true}.Seconds(24)), 5.0);
  EXPECT_DOUBLE_EQ((KeyTime{1.5, false}.Seconds(24)), 1.5);
}

TEST(KeyTimeParse, ValueAndTimeSplitAtTheLastAt) {
  std::string value, time;
  ASSERT_TRUE(SplitKeyValue(" Luma Key @ f3 ", &value, &time));
  EXPECT_EQ(value, "Luma Key");
  EXPECT_EQ(time, "f3");
  ASSERT_TRUE(SplitKeyValue("a@b@2", &value, &time));
  EXPECT_EQ(value, "a@b");
  EXPECT_EQ(time, "2");
  for (const char* text : {"1", "@2", "1@", " @ "}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(SplitKeyValue(text, &value, &time));
  }
}

TEST(ParameterTrackValue, LinearBetweenKeysHeldOutside) {
  ParameterTrack track(3, "Debris", ParameterTrack::Shape::kLinear);
  // Added out of order: the track keeps them in time order.
  ASSERT_TRUE(track.AddKey(3.0, 0.5f));
  ASSERT_TRUE(track.AddKey(1.0, 0.0f));
  ASSERT_TRUE(track.AddKey(2.0, 1.0f));
  struct Case {
    double seconds;
    float value;
  };
  const Case cases[] = {
      {-1.0, 0.0f}, {0.0, 0.0f}, {1.0, 0.0f}, {1.25, 0.25f}, {1.5, 0.5f}, {2.0, 1.0f},
      {2.5, 0.75f}, {3.0, 0.5f}, {100.0, 0.5f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(track.ValueAt(c.seconds), c.value) << "at " << c.seconds << " s";
  }
  EXPECT_EQ(track.index(), 3u);
  EXPECT_EQ(track.keyCount(), 3u);
}

TEST(ParameterTrackValue, StepJumpsAtTheKey) {
  ParameterTrack track(0, "Material", ParameterTrack::Shape::kStep);
  ASSERT_TRUE(track.AddKey(0.5, 2.0f));
  ASSERT_TRUE(track.AddKey(1.0, 9.0f));
  const double eps = 1e-9;
  EXPECT_EQ(track.ValueAt(0.0), 2.0f);
  EXPECT_EQ(track.ValueAt(1.0 - eps), 2.0f);
  EXPECT_EQ(track.ValueAt(1.0), 9.0f);
  EXPECT_EQ(track.ValueAt(5.0), 9.0f);
}

TEST(ParameterTrackValue, OneKeyHoldsEverywhere) {
  ParameterTrack track(0, "Grid", ParameterTrack::Shape::kLinear);
  EXPECT_EQ(track.ValueAt(1.0), 0.0f);  // no key yet
  ASSERT_TRUE(track.AddKey(2.0, 48.0f));
  for (double t : {0.0, 2.0, 9.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(track.ValueAt(t), 48.0f) << t;
  }
}

TEST(ParameterTrackValue, SecondKeyAtOneTimeIsRefused) {
  ParameterTrack track(0, "Debris", ParameterTrack::Shape::kLinear);
  ASSERT_TRUE(track.AddKey(1.0, 0.0f));
  // Frame 30 at 30 fps, and a time a rounding error away, are the same time.
  EXPECT_FALSE(track.AddKey(KeyTime{30, true}.Seconds(30), 1.0f));
  EXPECT_FALSE(track.AddKey(1.0 + 1e-9, 1.0f));
  EXPECT_FALSE(track.AddKey(std::numeric_limits<double>::infinity(), 1.0f));
  EXPECT_TRUE(track.AddKey(1.001, 1.0f));
  EXPECT_EQ(track.keyCount(), 2u);
  EXPECT_FLOAT_EQ(track.ValueAt(0.5), 0.0f);  // the refused keys changed nothing
}

}  // namespace
