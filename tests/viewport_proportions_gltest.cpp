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
#include "image_checks.h"

using qor::host::FramebufferFormat;
using qor::host::HeadlessHost;
using qor::host::Image;

namespace {

// "Render_Scale" and "Material" option indices.
constexpr float kFullScale = 1.0f, kHalfScale = 3.0f;
constexpr float kNone = 0.0f, kSparks = 9.0f;

}  // namespace

TEST(ViewportProportions, StripsBarsAndAPixelDrawValidFrames) {
  qortest::Context();
  struct Case {
    int width, height;
    float scale, material;
  };
  std::vector<Case> cases;
  // A standing strip (its field squashed to the height limit), a lying one
  // (its field raised to 16 texels) and a single pixel, each at full and
  // half render scale and with debris.
  for (const auto& size : {std::pair{16, 1024}, std::pair{1024, 16}, std::pair{1, 1}}) {
    for (const auto& [scale, material] : {std::pair{kFullScale, kNone}, std::pair{kHalfScale, kNone},
                                           std::pair{kFullScale, kSparks}}) {
      cases.push_back({size.first, size.second, scale, material});
    }
  }
  // A bar, the longest strips, and a portrait inside the limit.
  for (const auto& size : {std::pair{64, 1024}, std::pair{16, 16384}, std::pair{16384, 16}, std::pair{90, 160}}) {
    cases.push_back({size.first, size.second, kFullScale, kNone});
  }
  for (const Case& c : cases) {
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
    ASSERT_GT(qortest::BodyPixels(input), 0);
    ASSERT_TRUE(host.UploadInput(input));
    for (int frame = 1; frame <= 3; ++frame) {
      ASSERT_TRUE(host.SetTime(frame / 30.0));
      ASSERT_TRUE(host.ProcessFrame()) << "frame " << frame << ": " << host.lastError();
      EXPECT_TRUE(host.lastContractViolations().empty()) << qortest::Joined(host.lastContractViolations());
      EXPECT_EQ(host.lastPendingGLError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    const Image out = host.ReadBack();
    EXPECT_FALSE(qortest::AnyNonFinite(out));
    // A reduced render scale softens the edges, and a performer 16 pixels
    // tall is mostly edges: most of the body stays covered.
    const int allowed = c.scale == kHalfScale ? qortest::BodyPixels(input) / 2 : 0;
    EXPECT_LE(qortest::UncoveredBodyPixels(out, input), allowed) << "of " << qortest::BodyPixels(input) << " body pixels";
    ASSERT_TRUE(host.DeInstantiate());
  }
}
