// The life of an instance around its frames: the GL state contract in every
// target case (direct, scaled with blit), host resizes, render-scale changes,
// the shared render-target pool across instances and contexts, GL release and
// set-up again, offset viewports; never a GL object left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framework/fields/analysis_fields.h"
#include "framework/render_target_pool.h"
#include "gl_support.h"
#include "image_checks.h"
#include "kit/animation_clock.h"
#include "plugin/imag_gridskin.h"

using qor::host::FramebufferFormat;
using qor::host::HeadlessHost;
using qor::host::Image;
using qor::host::InProcessEffect;
using qortest::EffectRunner;

namespace {

using qortest::AnyNonFinite;
using qortest::Joined;
using qortest::MaxAbsDifference;
using qortest::UncoveredBodyPixels;

// Render_Scale labels: "Auto", "Full", "75%", "50%".
constexpr float kAuto = 0.0f, kFull = 1.0f, kThreeQuarters = 2.0f, kHalf = 3.0f;

Image StillPerformer(int w, int h) { return qor::host::RenderDemoPerformer(3.0, w, h); }

double MeanAbsDifference(const Image& a, const Image& b, int x0, int y0, int x1, int y1) {
  double sum = 0.0;
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      for (int c = 0; c < 4; ++c) sum += std::fabs(a.at(x, y)[c] - b.at(x, y)[c]);
      n += 4;
    }
  }
  return n > 0 ? sum / n : 0.0;
}

// Settings under which, at a fixed animation time, the picture depends on
// nothing but the input: no rainbow drift, no glitter, no inertia.
void TimeFree(EffectRunner& r) {
  ASSERT_TRUE(r.SetParam("Rainbow", 0.0f));
  ASSERT_TRUE(r.SetParam("Glitter", 0.0f));
  ASSERT_TRUE(r.SetParam("Inertia", 0.0f));
}

// Builds the per-process state (GLEW, the kit's first programs, the lazily
// built blit and reveal paths) once, so that a census taken afterwards only
// sees what the code under test makes and frees.
void WarmUpInProcess() {
  EffectRunner runner(std::make_unique<IMAG_GridSkin>(), 64, 36);
  ASSERT_TRUE(runner.ok());
  runner.Upload(StillPerformer(64, 36));
  ASSERT_TRUE(runner.SetParam("Render_Scale", kHalf));
  ASSERT_TRUE(runner.SetParam("Motion_Mode", 1.0f));
  ASSERT_TRUE(runner.Frame());
}

void WarmUpThroughTheModule() {
  HeadlessHost host(qortest::Module());
  ASSERT_TRUE(host.Instantiate(64, 36));
  host.UploadInput(StillPerformer(64, 36));
  host.SetParameter("Render_Scale", kHalf);
  host.SetParameter("Motion_Mode", 1.0f);
  ASSERT_TRUE(host.ProcessFrame());
  ASSERT_TRUE(host.DeInstantiate());
}

}  // namespace

class FrameLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    // Host time is never sent below, so with the demo clock every frame of
    // every instance has time 0 and two runs of one input can be compared.
    setenv("FX_DEMO_CLOCK", "1", 1);
    qortest::Context();
  }
  // The clock switch is read once per process, by its first frame; ctest
  // runs each case in a process of its own, a plain run of the whole binary
  // may have started the clock earlier without it, and then the picture
  // comparisons between runs are left out.
  static bool FixedClock() { return ffglqs::HostTimeClockSelected(); }
};

// Through plugMain: every frame, whichever way it reaches the host (drawn
// straight in, or drawn smaller into a pooled target and blitted), and
// every resize leaves the GL context as the host handed it over, in both
// framebuffer formats, with scale and motion reveal switched back and forth.
TEST_F(FrameLifecycle, StateContractHoldsInEveryTargetCase) {
  for (FramebufferFormat format : {FramebufferFormat::RGBA8, FramebufferFormat::RGBA32F}) {
    SCOPED_TRACE(format == FramebufferFormat::RGBA8 ? "RGBA8" : "RGBA32F");
    HeadlessHost host(qortest::Module());
    ASSERT_TRUE(host.Instantiate(160, 90, format));
    EXPECT_TRUE(host.lastContractViolations().empty()) << Joined(host.lastContractViolations());
    const struct {
      float scale;
      float motionMode;
      int width, height;  // a host resize before the step when different
    } steps[] = {
        {kAuto, 0.0f, 160, 90}, {kFull, 0.0f, 160, 90},          {kThreeQuarters, 0.0f, 160, 90},
        {kHalf, 0.0f, 160, 90}, {kFull, 1.0f, 160, 90},          {kHalf, 1.0f, 160, 90},
        {kHalf, 1.0f, 120, 120}, {kThreeQuarters, 1.0f, 120, 120}, {kFull, 0.0f, 200, 60},
        {kHalf, 0.0f, 200, 60}, {kHalf, 1.0f, 10, 10},           {kAuto, 1.0f, 160, 90},
    };
    int frame = 0;
    for (const auto& s : steps) {
      SCOPED_TRACE(testing::Message() << "scale " << s.scale << ", motion " << s.motionMode << ", " << s.width << "x"
                                      << s.height);
      if (s.width != host.width() || s.height != host.height()) {
        ASSERT_TRUE(host.Resize(s.width, s.height));
        EXPECT_TRUE(host.lastContractViolations().empty()) << Joined(host.lastContractViolations());
      }
      ASSERT_TRUE(host.SetParameter("Render_Scale", s.scale));
      ASSERT_TRUE(host.SetParameter("Motion_Mode", s.motionMode));
      const Image input = StillPerformer(s.width, s.height);
      host.UploadInput(input);
      for (int i = 0; i < 2; ++i) {
        host.SetTime(++frame / 30.0);
        ASSERT_TRUE(host.ProcessFrame());
        EXPECT_TRUE(host.lastContractViolations().empty()) << Joined(host.lastContractViolations());
        EXPECT_EQ(host.lastPendingGLError(), static_cast<GLenum>(GL_NO_ERROR));
      }
      const Image out = host.ReadBack();
      EXPECT_FALSE(AnyNonFinite(out));
      // Scaled frames lose edge detail, so only the solid body is checked.
      EXPECT_LT(UncoveredBodyPixels(out, input), s.width * s.height / 100);
    }
    ASSERT_TRUE(host.DeInstantiate());
    EXPECT_TRUE(host.lastContractViolations().empty()) << Joined(host.lastContractViolations());
    EXPECT_TRUE(host.contractViolationLog().empty()) << Joined(host.contractViolationLog());
  }
}

// Through plugMain: resizes, scale changes and reveal toggles between
// frames, then de-instantiation, leave no GL object of any kind behind.
TEST_F(FrameLifecycle, ResizesAndScaleChangesLeaveNoGLObjectBehind) {
  WarmUpThroughTheModule();
  const auto before = qor::host::CountGLObjects();
  {
    HeadlessHost host(qortest::Module());
    ASSERT_TRUE(host.Instantiate(160, 90));
    const struct {
      int width, height;
      float scale;
    } steps[] = {{160, 90, kFull},  {96, 96, kHalf},         {200, 50, kHalf}, {200, 50, kThreeQuarters},
                 {160, 90, kHalf},  {160, 90, kFull},        {96, 96, kAuto},  {160, 90, kThreeQuarters}};
    int frame = 0;
    for (const auto& s : steps) {
      if (s.width != host.width() || s.height != host.height()) {
        ASSERT_TRUE(host.Resize(s.width, s.height));
      }
      host.UploadInput(StillPerformer(s.width, s.height));
      ASSERT_TRUE(host.SetParameter("Render_Scale", s.scale));
      ASSERT_TRUE(host.SetParameter("Motion_Mode", (frame / 2) % 2 ? 1.0f : 0.0f));
      for (int i = 0; i < 2; ++i) {
        host.SetTime(++frame / 30.0);
        ASSERT_TRUE(host.ProcessFrame());
      }
    }
    ASSERT_TRUE(host.DeInstantiate());
    EXPECT_TRUE(host.contractViolationLog().empty()) << Joined(host.contractViolationLog());
  }
  const auto after = qor::host::CountGLObjects();
  EXPECT_EQ(before, after) << before.ToString() << " vs " << after.ToString();
}

// In-process: the field follows the host's declared viewport (480 wide, the
// height in proportion, at least 16); targets are re-made on a change, and
// going back to an earlier size ends with the same memory and no extra GL
// object.
TEST_F(FrameLifecycle, HostResizeRemakesTheFieldAtTheNewProportions) {
  WarmUpInProcess();
  const auto before = qor::host::CountGLObjects();
  {
    EffectRunner runner(std::make_unique<IMAG_GridSkin>(), 160, 90);
    ASSERT_TRUE(runner.ok());
    const struct {
      int width, height, fieldHeight;
    } sizes[] = {{160, 90, 270}, {96, 96, 480}, {400, 10, 16}, {90, 160, 853}, {160, 90, 270}};
    double firstBytes = 0.0;
    for (const auto& s : sizes) {
      SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
      if (s.width != runner.width() || s.height != runner.height()) runner.Resize(s.width, s.height);
      const Image input = StillPerformer(s.width, s.height);
      runner.Upload(input);
      ASSERT_TRUE(runner.Frame());
      EXPECT_EQ(runner.effect().FieldSize().width, 480);
      EXPECT_EQ(runner.effect().FieldSize().height, s.fieldHeight);
      const Image out = runner.Read();
      EXPECT_FALSE(AnyNonFinite(out));
      EXPECT_EQ(UncoveredBodyPixels(out, input), 0);
      if (firstBytes == 0.0) firstBytes = runner.effect().RenderTargetBytes();
    }
    EXPECT_EQ(runner.effect().RenderTargetBytes(), firstBytes);
  }
  const auto after = qor::host::CountGLObjects();
  EXPECT_EQ(before, after) << before.ToString() << " vs " << after.ToString();
}

// The field component alone: a field as tall as the largest texture the
// driver takes fits every field target but not the flow-terms target with
// its margin, so the re-creation fails after the body and spring textures
// were made anew. (Frames never ask for that height, the field is bounded
// below it; the failure stands for any target the GL refuses.) The physics
// framebuffers that named the old textures go with them: the component then
// holds the same GL objects as one that started at that height. Back at a
// height that fits, the physics framebuffers are made again.
TEST_F(FrameLifecycle, FailedFieldRemakeKeepsNoStalePhysicsFramebuffer) {
  using qor::framework::AnalysisFields;
  using qor::framework::TargetStatus;
  WarmUpInProcess();
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  ASSERT_GE(maxSize, 1024);
  auto drainErrors = [] {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
  };
  const auto before = qor::host::CountGLObjects();
  qor::host::GLObjectCensus startedTall;
  {
    AnalysisFields fields;
    EXPECT_EQ(fields.EnsureTargets(maxSize), TargetStatus::kFailed) << "the flow-terms target cannot be made";
    EXPECT_EQ(fields.FieldSize().height, maxSize);
    startedTall = qor::host::CountGLObjects();
    fields.Release();
  }
  drainErrors();
  {
    AnalysisFields fields;
    ASSERT_EQ(fields.EnsureTargets(270), TargetStatus::kMade);
    const auto working = qor::host::CountGLObjects();

    EXPECT_EQ(fields.EnsureTargets(maxSize), TargetStatus::kFailed) << "the flow-terms target cannot be made";
    const auto failed = qor::host::CountGLObjects();
    EXPECT_EQ(failed, startedTall) << failed.ToString() << " vs " << startedTall.ToString();

    drainErrors();
    EXPECT_EQ(fields.EnsureTargets(270), TargetStatus::kMade);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const auto again = qor::host::CountGLObjects();
    EXPECT_EQ(again, working) << again.ToString() << " vs " << working.ToString();
    fields.Release();
  }
  const auto after = qor::host::CountGLObjects();
  EXPECT_EQ(before, after) << before.ToString() << " vs " << after.ToString();
}

// In-process: the scale target comes from the shared pool on the first
// scaled frame, stays with the instance while the scale is back at Full,
// moves to a new entry (freeing the old) when the render size changes, and
// goes back to the pool at the GL release.
TEST_F(FrameLifecycle, RenderScaleBackAndForthKeepsOnePoolEntry) {
  WarmUpInProcess();
  const size_t base = qor::PoolEntryCount();
  const auto before = qor::host::CountGLObjects();
  {
    EffectRunner runner(std::make_unique<IMAG_GridSkin>(), 160, 90);
    ASSERT_TRUE(runner.ok());
    runner.Upload(StillPerformer(160, 90));
    const struct {
      float scale;
      size_t entries;
    } steps[] = {{kFull, 0}, {kHalf, 1}, {kFull, 1}, {kThreeQuarters, 1}, {kHalf, 1}, {kHalf, 1}, {kAuto, 1}};
    for (const auto& s : steps) {
      SCOPED_TRACE(testing::Message() << "scale " << s.scale);
      ASSERT_TRUE(runner.SetParam("Render_Scale", s.scale));
      ASSERT_TRUE(runner.Frame());
      EXPECT_EQ(qor::PoolEntryCount(), base + s.entries);
      EXPECT_FALSE(AnyNonFinite(runner.Read()));
    }
  }
  EXPECT_EQ(qor::PoolEntryCount(), base);
  const auto after = qor::host::CountGLObjects();
  EXPECT_EQ(before, after) << before.ToString() << " vs " << after.ToString();
}

// In-process: two instances on one context at the same render size share
// one pooled target; the entry lives while either holds it; a size change
// moves one holder to a new entry; GL release and set-up again rejoin the
// shared one. Sharing never leaks one instance's picture into the other's.
TEST_F(FrameLifecycle, TwoInstancesShareOnePoolTarget) {
  WarmUpInProcess();
  const size_t base = qor::PoolEntryCount();
  const auto before = qor::host::CountGLObjects();
  {
    auto a = std::make_unique<EffectRunner>(std::make_unique<IMAG_GridSkin>(), 160, 90);
    auto b = std::make_unique<EffectRunner>(std::make_unique<IMAG_GridSkin>(), 160, 90);
    ASSERT_TRUE(a->ok() && b->ok());
    for (EffectRunner* r : {a.get(), b.get()}) {
      TimeFree(*r);
      ASSERT_TRUE(r->SetParam("Render_Scale", kHalf));
      r->Upload(StillPerformer(160, 90));
    }
    // Different pictures, so cross-talk through the shared texture shows.
    ASSERT_TRUE(a->SetParam("Grid", 10.0f));
    ASSERT_TRUE(b->SetParam("Grid", 60.0f));
    ASSERT_TRUE(b->SetParam("Background", 1.0f));

    ASSERT_TRUE(a->Frame());
    EXPECT_EQ(qor::PoolEntryCount(), base + 1);
    const Image aAlone = a->Read();
    ASSERT_TRUE(b->Frame());
    EXPECT_EQ(qor::PoolEntryCount(), base + 1) << "same context and size: one shared entry";
    const Image bOut = b->Read();
    ASSERT_TRUE(a->Frame());
    if (FixedClock()) {
      EXPECT_LE(MaxAbsDifference(a->Read(), aAlone), 1e-6f) << "instance b's frame changed a's picture";
    }
    EXPECT_GT(MaxAbsDifference(bOut, aAlone), 0.2f);

    // A size change acquires a new entry; the old one stays for b.
    a->Resize(200, 100);
    a->Upload(StillPerformer(200, 100));
    ASSERT_TRUE(a->Frame());
    EXPECT_EQ(qor::PoolEntryCount(), base + 2);
    // b follows: its old entry has no holder left and is freed.
    b->Resize(200, 100);
    b->Upload(StillPerformer(200, 100));
    ASSERT_TRUE(b->Frame());
    EXPECT_EQ(qor::PoolEntryCount(), base + 1);

    // GL release returns a's holder; b keeps the entry alive; a's next
    // frame after a new set-up joins it again.
    ASSERT_TRUE(a->ReleaseAndSetUp());
    EXPECT_EQ(qor::PoolEntryCount(), base + 1);
    TimeFree(*a);
    ASSERT_TRUE(a->Frame());
    EXPECT_EQ(qor::PoolEntryCount(), base + 1);

    // Releasing one leaves the entry; releasing both frees it.
    a.reset();
    EXPECT_EQ(qor::PoolEntryCount(), base + 1);
    ASSERT_TRUE(b->Frame());
    b.reset();
    EXPECT_EQ(qor::PoolEntryCount(), base);
  }
  const auto after = qor::host::CountGLObjects();
  EXPECT_EQ(before, after) << before.ToString() << " vs " << after.ToString();
}

// In-process: GL release frees every target and lazy program at once; set-up
// again on the same context rebuilds everything and the picture after it
// equals the one before; nothing is left behind.
TEST_F(FrameLifecycle, ReleaseAndSetUpAgainGivesTheSamePicture) {
  WarmUpInProcess();
  const auto before = qor::host::CountGLObjects();
  for (float scale : {kFull, kHalf}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    EffectRunner runner(std::make_unique<IMAG_GridSkin>(), 160, 90);
    ASSERT_TRUE(runner.ok());
    TimeFree(runner);
    ASSERT_TRUE(runner.SetParam("Render_Scale", scale));
    ASSERT_TRUE(runner.SetParam("Motion_Mode", 1.0f));
    ASSERT_TRUE(runner.SetParam("Motion", 0.5f));
    runner.Upload(StillPerformer(160, 90));
    // Set up, no frame yet: programs only, every target is made on demand.
    const auto setUpOnly = qor::host::CountGLObjects();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(runner.Frame());
    const Image first = runner.Read();
    for (int round = 0; round < 3; ++round) {
      ASSERT_TRUE(runner.ReleaseAndSetUp());
      EXPECT_EQ(runner.effect().FieldSize().width, 0) << "the release forgets the field targets";
      // Every target and lazily built program went with the release, not
      // only at the next re-creation.
      const auto afterRelease = qor::host::CountGLObjects();
      EXPECT_EQ(afterRelease, setUpOnly) << afterRelease.ToString() << " vs " << setUpOnly.ToString();
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(runner.Frame());
      if (FixedClock()) {
        EXPECT_LE(MaxAbsDifference(runner.Read(), first), 1e-5f) << "round " << round;
      }
    }
  }
  const auto after = qor::host::CountGLObjects();
  EXPECT_EQ(before, after) << before.ToString() << " vs " << after.ToString();
}

// In-process on two contexts: the pool keys its entries by context, so
// instances of the same size on different contexts never share a target;
// each context's objects are all freed by its own instances' release; and an
// instance released on one context and set up on another draws the same
// picture there.
TEST_F(FrameLifecycle, ContextsAreKeptApart) {
  WarmUpInProcess();
  const size_t base = qor::PoolEntryCount();
  const auto primaryBefore = qor::host::CountGLObjects();
  const Image input = StillPerformer(160, 90);

  // Plain in-process drivers, not EffectRunner: they never switch to the
  // process's shared test context, so they can live on a second context and
  // move between them.
  InProcessEffect onPrimary(std::make_unique<IMAG_GridSkin>(), 160, 90);
  ASSERT_TRUE(onPrimary.Attach());
  for (const char* name : {"Rainbow", "Glitter", "Inertia"}) ASSERT_TRUE(onPrimary.SetParam(name, 0.0f));
  ASSERT_TRUE(onPrimary.SetParam("Render_Scale", kHalf));
  onPrimary.Upload(input);
  ASSERT_TRUE(onPrimary.Frame());
  ASSERT_TRUE(onPrimary.Frame());
  const Image primaryPicture = onPrimary.Read();
  EXPECT_EQ(qor::PoolEntryCount(), base + 1);

  std::string error;
  std::unique_ptr<qor::host::HeadlessGLContext> sibling = qortest::Context().CreateSibling(&error);
  ASSERT_NE(sibling, nullptr) << error;
  ASSERT_TRUE(sibling->IsCurrent());
  const auto siblingBefore = qor::host::CountGLObjects();
  {
    InProcessEffect onSibling(std::make_unique<IMAG_GridSkin>(), 160, 90);
    ASSERT_TRUE(onSibling.Attach());
    for (const char* name : {"Rainbow", "Glitter", "Inertia"}) ASSERT_TRUE(onSibling.SetParam(name, 0.0f));
    ASSERT_TRUE(onSibling.SetParam("Render_Scale", kHalf));
    onSibling.Upload(input);
    ASSERT_TRUE(onSibling.Frame());
    ASSERT_TRUE(onSibling.Frame());
    EXPECT_EQ(qor::PoolEntryCount(), base + 2) << "same size on another context: an entry of its own";
    if (FixedClock()) {
      EXPECT_LE(MaxAbsDifference(onSibling.Read(), primaryPicture), 1e-5f);
    }
    onSibling.Detach();
    EXPECT_EQ(qor::PoolEntryCount(), base + 1);
  }
  EXPECT_EQ(qor::host::CountGLObjects(), siblingBefore) << qor::host::CountGLObjects().ToString() << " vs "
                                                        << siblingBefore.ToString();

  // The primary instance moves: released on its context, set up on the
  // sibling, where it draws the same picture; then back again.
  ASSERT_TRUE(qortest::Context().MakeCurrent());
  onPrimary.Detach();
  EXPECT_EQ(qor::PoolEntryCount(), base);
  EXPECT_EQ(qor::host::CountGLObjects(), primaryBefore) << qor::host::CountGLObjects().ToString() << " vs "
                                                        << primaryBefore.ToString();
  ASSERT_TRUE(sibling->MakeCurrent());
  ASSERT_TRUE(onPrimary.Attach());
  onPrimary.Upload(input);
  ASSERT_TRUE(onPrimary.Frame());
  ASSERT_TRUE(onPrimary.Frame());
  if (FixedClock()) {
    EXPECT_LE(MaxAbsDifference(onPrimary.Read(), primaryPicture), 1e-5f);
  }
  EXPECT_EQ(qor::PoolEntryCount(), base + 1);
  onPrimary.Detach();
  EXPECT_EQ(qor::PoolEntryCount(), base);
  EXPECT_EQ(qor::host::CountGLObjects(), siblingBefore) << qor::host::CountGLObjects().ToString() << " vs "
                                                        << siblingBefore.ToString();
  sibling.reset();
  ASSERT_TRUE(qortest::Context().MakeCurrent());
  EXPECT_EQ(qor::host::CountGLObjects(), primaryBefore);
}

// A host whose GL viewport is offset inside its framebuffer (and smaller
// than the declared one): the effect draws the picture it draws in a
// framebuffer of the viewport's size, only inside the viewport, leaves the
// rest of the framebuffer untouched and hands the viewport back.
TEST_F(FrameLifecycle, OffsetViewportDrawsOnlyInsideItAndIsRestored) {
  constexpr int fw = 200, fh = 150, vx = 30, vy = 20, vw = 120, vh = 90;
  const Image input = StillPerformer(vw, vh);
  const float marker[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  for (float scale : {kFull, kThreeQuarters, kHalf}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    EffectRunner offset(std::make_unique<IMAG_GridSkin>(), fw, fh);
    // The reference has a framebuffer of the viewport's size but the same
    // declared viewport, so its field and resolution are the same.
    EffectRunner plain(std::make_unique<IMAG_GridSkin>(), vw, vh);
    ASSERT_TRUE(offset.ok() && plain.ok());
    plain.effect().Resize(ffgl::Viewport{0, 0, fw, fh});
    for (EffectRunner* r : {&offset, &plain}) {
      TimeFree(*r);
      ASSERT_TRUE(r->SetParam("Render_Scale", scale));
      r->Upload(input);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, offset.framebuffer());
    glClearColor(marker[0], marker[1], marker[2], marker[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(offset.FrameAt(vx, vy, vw, vh));
      GLint viewport[4] = {0, 0, 0, 0};
      glGetIntegerv(GL_VIEWPORT, viewport);
      EXPECT_EQ(viewport[0], vx);
      EXPECT_EQ(viewport[1], vy);
      EXPECT_EQ(viewport[2], vw);
      EXPECT_EQ(viewport[3], vh);
      ASSERT_TRUE(plain.FrameAt(0, 0, vw, vh));
    }
    const Image out = offset.Read(), want = plain.Read();
    EXPECT_FALSE(AnyNonFinite(out));
    int outsideTouched = 0;
    float insideWorst = 0.0f;
    for (int y = 0; y < fh; ++y) {
      for (int x = 0; x < fw; ++x) {
        const float* p = out.at(x, y);
        if (x >= vx && x < vx + vw && y >= vy && y < vy + vh) {
          const float* q = want.at(x - vx, y - vy);
          // Margin lines (coverage between 0 and 1) let the backdrop grain
          // through, which is keyed to window pixels and so moves with the
          // viewport: up to 0.08 x ln (1 - ln) = 0.02. Elsewhere only the
          // filter weights of window-relative sampling differ, by 1e-5 or so.
          const float allowed = q[3] > 0.0f && q[3] < 1.0f ? 0.021f : 1e-4f;
          for (int c = 0; c < 4; ++c) insideWorst = std::max(insideWorst, std::fabs(p[c] - q[c]) - allowed);
        } else {
          bool same = true;
          for (int c = 0; c < 4; ++c) same = same && p[c] == marker[c];
          if (!same) ++outsideTouched;
        }
      }
    }
    EXPECT_EQ(outsideTouched, 0) << "pixels outside the viewport were drawn";
    if (FixedClock()) {
      EXPECT_LE(insideWorst, 0.0f) << "the picture inside the viewport is not the plain one";
    }
  }
}

// The 50 % scale draws at a quarter of the pixels and blits up: the result
// is close to the full-scale picture everywhere (no corner left out, no
// shift), has no NaN, and its edges are softer rather than different.
TEST_F(FrameLifecycle, HalfScaleLooksLikeFullScale) {
  constexpr int w = 320, h = 180;
  const Image input = StillPerformer(w, h);
  Image pictures[2];
  int index = 0;
  for (float scale : {kFull, kHalf}) {
    HeadlessHost host(qortest::Module());
    ASSERT_TRUE(host.Instantiate(w, h, FramebufferFormat::RGBA32F));
    host.UploadInput(input);
    ASSERT_TRUE(host.SetParameter("Render_Scale", scale));
    ASSERT_TRUE(host.SetParameter("Grid", 8.0f));
    ASSERT_TRUE(host.SetParameter("Glitter", 0.0f));
    for (int i = 0; i < 3; ++i) {
      host.SetTime(0.25 + i / 60.0);
      ASSERT_TRUE(host.ProcessFrame());
      EXPECT_TRUE(host.lastContractViolations().empty()) << Joined(host.lastContractViolations());
    }
    pictures[index++] = host.ReadBack();
    EXPECT_FALSE(AnyNonFinite(pictures[index - 1]));
  }
  const Image& full = pictures[0];
  const Image& half = pictures[1];
  EXPECT_LT(MeanAbsDifference(full, half, 0, 0, w, h), 0.03);
  // Quadrant by quadrant, so a blit into one corner or a shift shows.
  for (int qy = 0; qy < 2; ++qy) {
    for (int qx = 0; qx < 2; ++qx) {
      EXPECT_LT(MeanAbsDifference(full, half, qx * w / 2, qy * h / 2, (qx + 1) * w / 2, (qy + 1) * h / 2), 0.05)
          << "quadrant " << qx << "," << qy;
    }
  }
  // Deep in the body the two agree closely (8-bit target, linear upscale).
  EXPECT_LT(UncoveredBodyPixels(half, input), w * h / 200);
  double coverageFull = 0.0, coverageHalf = 0.0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      coverageFull += full.at(x, y)[3];
      coverageHalf += half.at(x, y)[3];
    }
  }
  EXPECT_NEAR(coverageHalf / coverageFull, 1.0, 0.05);
}
