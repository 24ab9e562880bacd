// The driver comparison's counts: which pixel differences land in which
// count, NaN on one or both sides, and frames of another size.
#include "frame_difference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using qor::host::Image;
using qortest::FrameDifference;

Image Grey(float v) {
  Image image(4, 3);
  for (float& c : image.rgba) c = v;
  return image;
}

TEST(FrameDifference, CountsEachPixelInTheBandsItsWorstChannelReaches) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    float other;  // the green of pixel (2, 1) in the second frame; every other value is 0.5
    long long differing, aboveStep, aboveTenth, aboveLimit;  // the limit is 0.2
  } cases[] = {
      {"the same bits", 0.5f, 0, 0, 0, 0},
      {"one ulp", std::nextafter(0.5f, 1.0f), 1, 0, 0, 0},
      {"most of an 8-bit step", 0.5f + 0.9f / 255.0f, 1, 0, 0, 0},
      {"two 8-bit steps", 0.5f + 2.0f / 255.0f, 1, 1, 0, 0},
      {"just within a tenth", 0.59375f, 1, 1, 0, 0},
      {"more than a tenth, within the limit", 0.6875f, 1, 1, 1, 0},
      {"a glitter cell lit on one side", 0.75f, 1, 1, 1, 1},
      {"NaN on one side", nan, 1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Image a = Grey(0.5f);
    Image b = Grey(0.5f);
    b.at(2, 1)[1] = c.other;
    FrameDifference d(0.2);
    ASSERT_TRUE(d.Add(a, a));
    ASSERT_TRUE(d.Add(a, b));
    EXPECT_EQ(d.frames, 2);
    EXPECT_EQ(d.pixels, 24);
    EXPECT_EQ(d.differing, c.differing);
    EXPECT_EQ(d.aboveStep, c.aboveStep);
    EXPECT_EQ(d.aboveTenth, c.aboveTenth);
    EXPECT_EQ(d.aboveLimit, c.aboveLimit);
    if (std::isnan(c.other)) {
      EXPECT_TRUE(std::isinf(d.largest));
    } else {
      EXPECT_EQ(d.largest, std::fabs(static_cast<double>(c.other) - 0.5));
    }
    if (c.differing > 0) {
      EXPECT_EQ(d.largestFrame, 1);
      EXPECT_EQ(d.largestX, 2);
      EXPECT_EQ(d.largestY, 1);
    }
  }
}

TEST(FrameDifference, NaNOnBothSidesIsNoDistance) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(qortest::ChannelDifference(nan, nan), 0.0);
  EXPECT_TRUE(std::isinf(qortest::ChannelDifference(nan, 0.0f)));
  EXPECT_TRUE(std::isinf(qortest::ChannelDifference(0.0f, nan)));
}

TEST(FrameDifference, AFrameOfAnotherSizeIsRefusedAndNotCounted) {
  FrameDifference d;
  EXPECT_FALSE(d.Add(Grey(0.5f), Image(3, 4)));
  EXPECT_FALSE(d.Add(Grey(0.5f), Image()));
  EXPECT_EQ(d.frames, 0);
  EXPECT_EQ(d.pixels, 0);
}

}  // namespace
