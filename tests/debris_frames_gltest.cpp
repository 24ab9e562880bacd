// The debris system inside the frame: switched off by "Material" None or a
// tiny "Debris", frozen and resumed, rebuilt after a GL release, kept across
// render-size changes, shared targets between instances, the GL state
// contract, and no GL object left behind after many instances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framework/render_target_pool.h"
#include "gl_support.h"
#include "image_checks.h"
#include "plugin/imag_gridskin.h"

using qor::host::HeadlessHost;
using qor::host::Image;
using qortest::EffectRunner;

namespace {

constexpr int kW = 96, kH = 54;
// "Material" option indices.
constexpr float kNone = 0.0f, kAuto = 1.0f, kSparks = 9.0f, kGasFire = 7.0f;
constexpr float kHalfScale = 3.0f, kFullScale = 1.0f;

Image Walking(int frame, int w = kW, int h = kH) { return qor::host::RenderDemoPerformer(frame / 30.0, w, h); }

// Runs frames of the walking performer, frame numbers first..last-1.
void RunFrames(EffectRunner& runner, int first, int last) {
  for (int i = first; i < last; ++i) {
    runner.Upload(Walking(i), false);
    runner.SetTime(i / 30.0);
    ASSERT_TRUE(runner.Frame());
  }
}

std::vector<float> ReadTexture(GLuint texture, int w, int h) {
  std::vector<float> data(static_cast<size_t>(w) * h * 4);
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, data.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return data;
}

// All four stage textures of the current set, one after another.
std::vector<float> CurrentState(const FXBase& effect) {
  const auto& debris = effect.Debris();
  std::vector<float> all;
  for (int s = 0; s < 4; ++s) {
    const std::vector<float> t = ReadTexture(debris.StageTexture(debris.CurrentSet(), s), 96, 1);
    all.insert(all.end(), t.begin(), t.end());
  }
  return all;
}

int Alive(const std::vector<float>& state) {
  int n = 0;
  for (int i = 0; i < 96; ++i) n += state[static_cast<size_t>(96 * 4 + i * 4)] > 0.0f ? 1 : 0;
  return n;
}

int Newborn(const std::vector<float>& state) {
  int n = 0;
  for (int i = 0; i < 96; ++i) n += state[static_cast<size_t>(2 * 96 * 4 + i * 4 + 2)] > 0.5f ? 1 : 0;
  return n;
}

// The grid skin animates with its clock: frames compare equal only when it
// follows host time.
class DebrisFrames : public ::testing::Test {
 protected:
  void SetUp() override { setenv("FX_DEMO_CLOCK", "1", 1); }
};

std::unique_ptr<EffectRunner> GridSkin(float material, float amount, float scale = kFullScale) {
  auto runner = std::make_unique<EffectRunner>(std::make_unique<IMAG_GridSkin>(), kW, kH);
  EXPECT_TRUE(runner->ok());
  runner->SetParam("Material", material);
  runner->SetParam("Debris", amount);
  runner->SetParam("Render_Scale", scale);
  return runner;
}

TEST_F(DebrisFrames, NoneOrATinyAmountRunsNoDebrisPassAndLeavesTheFrameAsItWas) {
  for (float scale : {kFullScale, kHalfScale}) {
    SCOPED_TRACE(scale == kFullScale ? "full scale" : "half scale");
    auto reference = GridSkin(kNone, 0.0f, scale);
    auto none = GridSkin(kNone, 1.0f, scale);
    auto tiny = GridSkin(kSparks, 0.001f, scale);
    for (int i = 0; i < 8; ++i) {
      for (auto* r : {reference.get(), none.get(), tiny.get()}) RunFrames(*r, i, i + 1);
      const Image want = reference->Read();
      EXPECT_EQ(none->Read().rgba, want.rgba);
      EXPECT_EQ(tiny->Read().rgba, want.rgba);
    }
    for (auto* r : {none.get(), tiny.get()}) {
      EXPECT_FALSE(r->effect().Debris().HasState());
      EXPECT_EQ(r->effect().Debris().FrameCounter(), 0u);
    }
  }
}

float WorstDifference(const Image& a, const Image& b, int dx = 0, int dy = 0, int w = kW, int h = kH) {
  float worst = 0.0f;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int k = 0; k < 4; ++k) worst = std::max(worst, std::fabs(a.at(x, y)[k] - b.at(x + dx, y + dy)[k]));
    }
  }
  return worst;
}

// Before any piece is born the debris render only composites the main pass's
// image: the frame matches the frame without debris at any render scale, and
// moving the host's viewport inside its framebuffer moves the picture with it
// and touches nothing outside.
TEST_F(DebrisFrames, WithNoPieceBornTheFrameIsTheMainPassImageWhereverTheViewportLies) {
  constexpr int kOffX = 7, kOffY = 5, kVW = kW - 20, kVH = kH - 12;
  for (float scale : {kFullScale, kHalfScale}) {
    SCOPED_TRACE(scale == kFullScale ? "full scale" : "half scale");
    auto reference = GridSkin(kNone, 0.0f, scale);
    auto atOrigin = GridSkin(kSparks, 1.0f, scale);
    auto whole = GridSkin(kSparks, 1.0f, scale);
    auto offset = GridSkin(kSparks, 1.0f, scale);
    const Image untouched = offset->Read();
    struct Run {
      EffectRunner* runner;
      int vx, vy, vw, vh;
    };
    for (const Run& r : {Run{reference.get(), 0, 0, kW, kH}, Run{whole.get(), 0, 0, kW, kH},
                         Run{atOrigin.get(), 0, 0, kVW, kVH}, Run{offset.get(), kOffX, kOffY, kVW, kVH}}) {
      r.runner->Upload(Walking(0), false);
      r.runner->SetTime(0.0);
      ASSERT_TRUE(r.runner->FrameAt(r.vx, r.vy, r.vw, r.vh));
    }
    for (auto* r : {whole.get(), atOrigin.get(), offset.get()}) {
      ASSERT_TRUE(r->effect().Debris().HasState());
      ASSERT_EQ(Alive(CurrentState(r->effect())), 0);
      ASSERT_TRUE(r->effect().Debris().LastRenderBinned());
    }
    EXPECT_LE(WorstDifference(reference->Read(), whole->Read()), 1.0f / 255.0f + 1e-6f);
    const Image moved = offset->Read();
    EXPECT_LE(WorstDifference(atOrigin->Read(), moved, kOffX, kOffY, kVW, kVH), 1e-6f);
    int changedOutside = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const bool inside = x >= kOffX && x < kOffX + kVW && y >= kOffY && y < kOffY + kVH;
        if (!inside && !std::equal(moved.at(x, y), moved.at(x, y) + 4, untouched.at(x, y))) ++changedOutside;
      }
    }
    EXPECT_EQ(changedOutside, 0);
  }
}

TEST_F(DebrisFrames, SwitchingOffFreezesThePiecesAndSwitchingOnResumesThem) {
  auto runner = GridSkin(kSparks, 1.0f);
  RunFrames(*runner, 0, 12);
  const auto& debris = runner->effect().Debris();
  ASSERT_EQ(debris.FrameCounter(), 12u);
  const std::vector<float> before = CurrentState(runner->effect());
  ASSERT_GT(Alive(before), 0) << "the walking performer throws sparks";
  const float clock = debris.Clock();
  const int set = debris.CurrentSet();

  for (const auto& off : std::vector<std::pair<const char*, float>>{{"Debris", 0.0f}, {"Material", kNone}}) {
    SCOPED_TRACE(off.first);
    runner->SetParam("Debris", 1.0f);
    runner->SetParam("Material", kSparks);
    runner->SetParam(off.first, off.second);
    RunFrames(*runner, 12, 18);
    EXPECT_EQ(debris.FrameCounter(), 12u);
    EXPECT_EQ(debris.Clock(), clock);
    EXPECT_EQ(debris.CurrentSet(), set);
    EXPECT_EQ(CurrentState(runner->effect()), before);
  }
  runner->SetParam("Debris", 1.0f);
  runner->SetParam("Material", kSparks);
  RunFrames(*runner, 18, 19);
  EXPECT_EQ(debris.FrameCounter(), 13u);
  EXPECT_NEAR(debris.Clock(), clock + 1.0f / 30.0f, 1e-5f);
  EXPECT_NE(CurrentState(runner->effect()), before);
}

TEST_F(DebrisFrames, GLReleaseRebuildsClearedStateButKeepsCounterClockAndSet) {
  auto runner = GridSkin(kAuto, 1.0f);
  RunFrames(*runner, 0, 9);
  const auto& debris = runner->effect().Debris();
  const uint32_t counter = debris.FrameCounter();
  const float clock = debris.Clock();
  const int set = debris.CurrentSet();
  ASSERT_TRUE(runner->ReleaseAndSetUp());
  EXPECT_FALSE(debris.HasState());
  EXPECT_EQ(debris.TargetSize(), (qor::frame::Size{}));
  EXPECT_EQ(debris.FrameCounter(), counter);
  EXPECT_EQ(debris.Clock(), clock);
  EXPECT_EQ(debris.CurrentSet(), set);
  RunFrames(*runner, 9, 10);
  ASSERT_TRUE(debris.HasState());
  EXPECT_EQ(debris.FrameCounter(), counter + 1);
  // Everything alive now was born in this frame: the old pieces are gone.
  const std::vector<float> state = CurrentState(runner->effect());
  EXPECT_EQ(Alive(state), Newborn(state));
}

TEST_F(DebrisFrames, ARenderSizeChangeReplacesOnlyTheTargetAndPiecesFlyOn) {
  auto runner = GridSkin(kGasFire, 1.0f);
  RunFrames(*runner, 0, 10);
  const auto& debris = runner->effect().Debris();
  ASSERT_EQ(debris.TargetSize(), (qor::frame::Size{kW, kH}));
  const GLuint stage0 = debris.StageTexture(0, 0);
  const int aliveBefore = Alive(CurrentState(runner->effect()));
  ASSERT_GT(aliveBefore, 0);
  runner->SetParam("Render_Scale", kHalfScale);
  RunFrames(*runner, 10, 11);
  EXPECT_EQ(debris.TargetSize(), (qor::frame::Size{kW / 2, kH / 2}));
  EXPECT_EQ(debris.StageTexture(0, 0), stage0);
  const std::vector<float> state = CurrentState(runner->effect());
  EXPECT_GT(Alive(state) - Newborn(state), aliveBefore / 2) << "old pieces kept flying";
}

// An opaque full-frame colour, so each instance's main-pass image is known.
ProbeOptions SolidColour(const char* rgb) {
  ProbeOptions options;
  options.source = std::string("// no inertia\nvoid main()\n{\n    fragColor = vec4(") + rgb + ", 1.0);\n}\n";
  return options;
}

TEST_F(DebrisFrames, TwoInstancesOfOneSizeEachSeeTheirOwnMainPassImage) {
  EffectRunner red(SolidColour("1.0, 0.0, 0.0"), kW, kH, true);
  EffectRunner blue(SolidColour("0.0, 0.0, 1.0"), kW, kH, true);
  ASSERT_TRUE(red.ok() && blue.ok());
  const size_t poolBefore = qor::PoolEntryCount();
  for (EffectRunner* r : {&red, &blue}) {
    r->SetParam("Material", kAuto);
    r->SetParam("Debris", 1.0f);
  }
  for (int i = 0; i < 8; ++i) {
    RunFrames(red, i, i + 1);
    RunFrames(blue, i, i + 1);
  }
  EXPECT_EQ(qor::PoolEntryCount(), poolBefore + 1) << "one shared debris target";
  auto share = [](const Image& img, int channel) {
    int n = 0;
    for (int y = 0; y < img.height; ++y) {
      for (int x = 0; x < img.width; ++x) n += img.at(x, y)[channel] > 0.9f ? 1 : 0;
    }
    return static_cast<double>(n) / (img.width * img.height);
  };
  EXPECT_GT(share(red.Read(), 0), 0.9);
  EXPECT_LT(share(red.Read(), 2), 0.1);
  EXPECT_GT(share(blue.Read(), 2), 0.9);
  EXPECT_LT(share(blue.Read(), 0), 0.1);
}

// Through plugMain, as a host drives it: materials switching, scale
// changes, then de-instantiation; a second slot stays alive meanwhile, as
// in a host with several effects.
TEST_F(DebrisFrames, ManyInstancesWithDebrisKeepTheContractAndLeaveNoGLObjectBehind) {
  qortest::Context();
  HeadlessHost keeper(qortest::Module());
  ASSERT_TRUE(keeper.Instantiate(kW, kH));
  keeper.UploadInput(Walking(0));
  keeper.SetParameter("Material", kSparks);
  ASSERT_TRUE(keeper.ProcessFrame());
  const auto before = qor::host::CountGLObjects();
  for (int cycle = 0; cycle < 100; ++cycle) {
    HeadlessHost host(qortest::Module());
    ASSERT_TRUE(host.Instantiate(kW, kH, cycle % 2 ? qor::host::FramebufferFormat::RGBA32F
                                                   : qor::host::FramebufferFormat::RGBA8));
    host.SetParameter("Material", static_cast<float>(1 + cycle % 11));
    host.SetParameter("Debris", 1.0f);
    host.SetParameter("Render_Scale", static_cast<float>(cycle % 4));
    for (int i = 0; i < 3; ++i) {
      host.UploadInput(Walking(cycle + i));
      host.SetTime((cycle * 3 + i) / 30.0);
      ASSERT_TRUE(host.ProcessFrame());
      EXPECT_TRUE(host.lastContractViolations().empty()) << qortest::Joined(host.lastContractViolations());
    }
    const Image out = host.ReadBack();
    EXPECT_TRUE(std::all_of(out.rgba.begin(), out.rgba.end(), [](float v) { return std::isfinite(v); }));
    ASSERT_TRUE(host.DeInstantiate());
    EXPECT_TRUE(host.contractViolationLog().empty()) << qortest::Joined(host.contractViolationLog());
  }
  const auto after = qor::host::CountGLObjects();
  EXPECT_EQ(before, after) << before.ToString() << " vs " << after.ToString();
  ASSERT_TRUE(keeper.DeInstantiate());
}

}  // namespace
