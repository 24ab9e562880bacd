// Viewports of any proportions through plugMain: LED strips and bars,
// standing and lying, a portrait, a single pixel. Every frame succeeds,
// leaves the GL context as the host handed it over and draws a valid
// picture: nothing non-finite, and the performer covered where it stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gl_support.h"

using qor::host::FramebufferFormat;
using qor::host::HeadlessHost;
using qor::host::Image;

namespace {

// "Render_Scale" and "Material" option indices.
constexpr float kFullScale = 1.0f, kHalfScale = 3.0f;
constexpr float kNone = 0.0f, kSparks = 9.0f;

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

int NonFinite(const Image& img) {
  return static_cast<int>(std::count_if(img.rgba.begin(), img.rgba.end(), [](float v) { return !std::isfinite(v); }));
}

int BodyPixels(const Image& input) {
  int n = 0;
  for (int y = 0; y < input.height; ++y) {
    for (int x = 0; x < input.width; ++x) n += input.at(x, y)[3] > 0.9f ? 1 : 0;
  }
  return n;
}

// Where the input is solidly covered the effect covers it too.
int UncoveredBodyPixels(const Image& out, const Image& input) {
  int missing = 0;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      if (input.at(x, y)[3] > 0.9f && out.at(x, y)[3] < 0.8f) ++missing;
    }
  }
  return missing;
}

}  // namespace

TEST(ViewportProportions, StripsBarsAndAPixelDrawValidFrames) {
  qortest::Context();
  const struct {
    int width, height;
    float scale, material;
  } cases[] = {
      // standing strips and bars: the field is squashed to its height limit
      {16, 1024, kFullScale, kNone},
      {16, 1024, kHalfScale, kNone},
      {16, 1024, kFullScale, kSparks},
      {64, 1024, kFullScale, kNone},
      {16, 16384, kFullScale, kNone},
      // lying ones: the field is raised to 16 texels
      {1024, 16, kFullScale, kNone},
      {1024, 16, kHalfScale, kNone},
      {1024, 16, kFullScale, kSparks},
      {16384, 16, kFullScale, kNone},
      // a portrait inside the limit, and a single pixel
      {90, 160, kFullScale, kNone},
      {1, 1, kFullScale, kNone},
      {1, 1, kHalfScale, kNone},
      {1, 1, kFullScale, kSparks},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << ", Render_Scale " << c.scale << ", Material "
                                    << c.material);
    HeadlessHost host(qortest::Module());
    ASSERT_TRUE(host.Instantiate(c.width, c.height, FramebufferFormat::RGBA32F)) << host.lastError();
    ASSERT_TRUE(host.SetParameter("Render_Scale", c.scale));
    ASSERT_TRUE(host.SetParameter("Material", c.material));
    ASSERT_TRUE(host.SetParameter("Debris", c.material != kNone ? 1.0f : 0.0f));
    // The demo performer stands in a picture one unit high: a single pixel
    // may miss it, so that one is a solid grey body instead.
    const Image input = c.width * c.height > 1 ? qor::host::RenderDemoPerformer(3.0, c.width, c.height)
                                               : qortest::MakeImage(1, 1, [](float, float, float* p) {
                                                   p[0] = p[1] = p[2] = 0.5f;
                                                   p[3] = 1.0f;
                                                 });
    ASSERT_GT(BodyPixels(input), 0);
    ASSERT_TRUE(host.UploadInput(input));
    for (int frame = 1; frame <= 3; ++frame) {
      ASSERT_TRUE(host.SetTime(frame / 30.0));
      ASSERT_TRUE(host.ProcessFrame()) << "frame " << frame << ": " << host.lastError();
      EXPECT_TRUE(host.lastContractViolations().empty()) << Joined(host.lastContractViolations());
      EXPECT_EQ(host.lastPendingGLError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    const Image out = host.ReadBack();
    EXPECT_EQ(NonFinite(out), 0);
    // A reduced render scale softens the edges, and a performer 16 pixels
    // tall is mostly edges: most of the body stays covered.
    const int allowed = c.scale == kHalfScale ? BodyPixels(input) / 2 : 0;
    EXPECT_LE(UncoveredBodyPixels(out, input), allowed) << "of " << BodyPixels(input) << " body pixels";
    ASSERT_TRUE(host.DeInstantiate());
  }
}
