// qor_render's picture resize: pixel centres map onto pixel centres, so a
// ramp resized keeps its values at the centres. Without the half-pixel
// offset every resized still and PNG sequence is shifted (up to 93/255 on a
// 321x181 still at --scale 0.5), which a check of sizes alone never sees.
#include <gtest/gtest.h>

#include "media/image_ops.h"

namespace {

using qor::host::Image;
using qor::host::ResizeImage;

// Red rises left to right and green bottom to top, each equal to the
// pixel centre's position across the picture: (x + 0.5) / width.
Image Ramp(int width, int height) {
  Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float* p = image.at(x, y);
      p[0] = (x + 0.5f) / width;
      p[1] = (y + 0.5f) / height;
      p[2] = 0.25f;
      p[3] = 1.0f;
    }
  }
  return image;
}

// A centre within the outermost source centres; beyond them edges clamp.
bool Inside(float centre, int sourceSide) {
  return centre >= 0.5f / sourceSide - 1e-6f && centre <= 1.0f - 0.5f / sourceSide + 1e-6f;
}

TEST(ResizeImage, RampKeepsItsValuesAtPixelCentres) {
  struct Case {
    int fromW, fromH, toW, toH;
  };
  const Case cases[] = {
      {8, 4, 4, 2},        // halved: each centre lies between two source centres
      {321, 181, 161, 91},  // the still at --scale 0.5
      {6, 6, 12, 12},      // doubled
      {5, 3, 7, 5},        // neither
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fromW) + "x" + std::to_string(c.fromH) + " to " +
                 std::to_string(c.toW) + "x" + std::to_string(c.toH));
    const Image out = ResizeImage(Ramp(c.fromW, c.fromH), c.toW, c.toH);
    ASSERT_EQ(out.width, c.toW);
    ASSERT_EQ(out.height, c.toH);
    int checked = 0;
    for (int y = 0; y < c.toH; ++y) {
      for (int x = 0; x < c.toW; ++x) {
        const float u = (x + 0.5f) / c.toW;
        const float v = (y + 0.5f) / c.toH;
        const float* p = out.at(x, y);
        if (Inside(u, c.fromW)) {
          ASSERT_NEAR(p[0], u, 1e-5f) << "pixel " << x << "," << y;
          ++checked;
        }
        if (Inside(v, c.fromH)) {
          ASSERT_NEAR(p[1], v, 1e-5f) << "pixel " << x << "," << y;
        }
        ASSERT_NEAR(p[2], 0.25f, 1e-6f);
        ASSERT_EQ(p[3], 1.0f);
      }
    }
    EXPECT_GT(checked, 0);
  }
}

TEST(ResizeImage, KeepsTheSourceDepth) {
  Image deep = Ramp(4, 4);
  deep.depth = 16;
  EXPECT_EQ(ResizeImage(deep, 2, 2).depth, 16);
  EXPECT_EQ(ResizeImage(Ramp(4, 4), 2, 2).depth, 8);
}

}  // namespace
