// The performance log on real GL, driven through the frame driver with a
// test clock: which folder gets "perf.log" for FX_PERF and "perf_on"
// markers, nothing while off (not even a GL query), a missing folder, the
// marker taken away and put back, the queries freed at GL release.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include "diagnostics/perf_monitor.h"
#include "gl_support.h"
#include "perf_log_home.h"

using qor::diagnostics::PerfClock;
using qor::diagnostics::PerfMonitor;
using qortest::EffectRunner;
namespace fs = std::filesystem;

namespace {

// Every read of the test clock moves it on by 1 ms, so each frame call
// measures exactly 1 ms of CPU time.
double gNow = 0.0;
double TestMonotonicSeconds() {
  const double now = gNow;
  gNow += 0.001;
  return now;
}
std::time_t TestCalendarTime() { return 1700000000; }
const PerfClock kTestClock = {&TestMonotonicSeconds, &TestCalendarTime};

constexpr double kStart = 1000.0;
constexpr double kStep = 0.5;  // seconds between frames

const std::regex kLine(
    R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  Qor GridSkin {9}64x36    scale (100| 75)%  +[0-9]+\.[0-9] fps  gpu *(-1\.00|[0-9]+\.[0-9]{2}) ms \(max *[0-9]+\.[0-9]{2}\)  cpu  1\.00 ms \(max  1\.00\)$)");

class PerfLog : public ::testing::Test {
 protected:
  void SetUp() override {
    qor::diagnostics::SetPerfClock(&kTestClock);
    gNow = kStart;
  }
  void TearDown() override { qor::diagnostics::SetPerfClock(nullptr); }

  fs::path Candidate(int i) const { return home_.Candidate(i); }
  void MakeCandidates() { home_.MakeCandidates(); }
  std::vector<std::string> Lines(int candidate) const { return qortest::ReadLines(Candidate(candidate) / "perf.log"); }
  // Every "perf.log" below the temporary root.
  int LogFiles() const {
    int n = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) n += entry.path().filename() == "perf.log";
    return n;
  }

  // Frames every kStep seconds of test time, the first at kStart, the last
  // before `until`; each is read back so that its GPU timestamps are ready
  // at the next frame.
  void RunUntil(std::vector<EffectRunner*> runners, double until) {
    while (frameTime_ + kStep < until) {
      frameTime_ += kStep;
      gNow = frameTime_;
      for (EffectRunner* r : runners) {
        ASSERT_TRUE(r->Frame());
        r->Read();
      }
    }
  }
  static std::unique_ptr<EffectRunner> Runner() {
    ProbeOptions options;
    options.source = kPassThroughSource;
    auto runner = std::make_unique<EffectRunner>(options, 64, 36);
    EXPECT_TRUE(runner->ok());
    runner->Upload(qor::host::RenderDemoPerformer(1.0, 64, 36));
    EXPECT_TRUE(runner->SetParam("Render_Scale", 1.0f));  // "Full"
    return runner;
  }

  qortest::PerfLogHome home_;
  qortest::ScopedEnvironment& env_ = home_.env();
  const fs::path root_ = home_.root();
  double frameTime_ = kStart - kStep;
};

TEST_F(PerfLog, FxPerfWritesIntoTheDocumentsFolder) {
  MakeCandidates();
  env_.Set("FX_PERF", "1");
  auto r = Runner();
  RunUntil({r.get()}, kStart + 12.0);
  const std::vector<std::string> lines = Lines(0);
  ASSERT_EQ(lines.size(), 2u) << "one line every 5 s";
  EXPECT_EQ(LogFiles(), 1);
  bool gpuMeasured = false;
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::regex_match(line, kLine)) << line;
    EXPECT_NE(line.find("scale 100%"), std::string::npos) << line;
    gpuMeasured = gpuMeasured || line.find("gpu  -1.00") == std::string::npos;
  }
  // 11 frames (1000 s to 1005 s) in 5.001 s.
  EXPECT_NE(lines[0].find("    2.2 fps"), std::string::npos) << lines[0];
  EXPECT_TRUE(gpuMeasured) << "no GPU timestamp pair ever arrived";
  EXPECT_TRUE(r->effect().PerfMonitor().Enabled());
}

TEST_F(PerfLog, MarkerInTheThirdCandidateWithoutFxPerf) {
  MakeCandidates();
  home_.PutMarker(2);
  auto r = Runner();
  RunUntil({r.get()}, kStart + 6.0);
  EXPECT_EQ(Lines(2).size(), 1u);
  EXPECT_EQ(LogFiles(), 1);
  EXPECT_EQ(r->effect().PerfMonitor().Folder(), Candidate(2).string() + "/");
}

TEST_F(PerfLog, NeitherSwitchWritesNothingAndMakesNoQuery) {
  MakeCandidates();
  auto r = Runner();
  RunUntil({r.get()}, kStart + 6.0);
  EXPECT_EQ(LogFiles(), 0);
  EXPECT_FALSE(r->effect().PerfMonitor().Enabled());
  EXPECT_FALSE(r->effect().PerfMonitor().QueriesCreated());
}

TEST_F(PerfLog, MissingFolderWritesNothingAndFramesSucceed) {
  // FX_PERF points at the first candidate, which does not exist; the
  // others exist but hold no marker.
  for (int i = 1; i < 4; ++i) fs::create_directories(Candidate(i));
  env_.Set("FX_PERF", "1");
  auto r = Runner();
  RunUntil({r.get()}, kStart + 6.0);  // asserts every frame succeeded
  EXPECT_TRUE(r->effect().PerfMonitor().Enabled());
  EXPECT_EQ(LogFiles(), 0);
  EXPECT_FALSE(fs::exists(Candidate(0)));
}

TEST_F(PerfLog, RemovingTheMarkerStopsTheLinesAtTheNextCheck) {
  MakeCandidates();
  home_.PutMarker(3);
  auto r = Runner();
  RunUntil({r.get()}, kStart + 6.1);
  ASSERT_EQ(Lines(3).size(), 1u);
  fs::remove(Candidate(3) / "perf_on");
  // The check at 1009 s sees it gone, before the next line at 1010 s.
  RunUntil({r.get()}, kStart + 20.1);
  EXPECT_EQ(Lines(3).size(), 1u);
  EXPECT_FALSE(r->effect().PerfMonitor().Enabled());
  // Put back: the check at 1021 s starts a fresh window, a line 5 s later.
  home_.PutMarker(3);
  RunUntil({r.get()}, kStart + 25.9);
  EXPECT_EQ(Lines(3).size(), 1u);
  RunUntil({r.get()}, kStart + 26.6);
  const std::vector<std::string> lines = Lines(3);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[1], kLine)) << lines[1];
}

TEST_F(PerfLog, GlReleaseDeletesTheQueries) {
  MakeCandidates();
  env_.Set("FX_PERF", "1");
  auto r = Runner();
  RunUntil({r.get()}, kStart + 2.5);  // every slot used once
  const PerfMonitor& monitor = r->effect().PerfMonitor();
  ASSERT_TRUE(monitor.QueriesCreated());
  std::vector<GLuint> names(monitor.Queries(), monitor.Queries() + 8);
  for (GLuint name : names) EXPECT_TRUE(glIsQuery(name)) << name;
  ASSERT_TRUE(r->ReleaseAndSetUp());
  EXPECT_FALSE(monitor.QueriesCreated());
  for (GLuint name : names) EXPECT_FALSE(glIsQuery(name)) << name;
  // The next frames make them again and the lines go on.
  RunUntil({r.get()}, kStart + 6.0);
  EXPECT_TRUE(monitor.QueriesCreated());
  EXPECT_EQ(Lines(0).size(), 1u);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PerfLog, InstancesAppendToOneFileWithTheirOwnScale) {
  MakeCandidates();
  env_.Set("FX_PERF", "1");
  auto full = Runner();
  auto scaled = Runner();
  ASSERT_TRUE(scaled->SetParam("Render_Scale", 2.0f));  // "75%": renders 48x27, the line shows the viewport
  RunUntil({full.get(), scaled.get()}, kStart + 6.0);
  const std::vector<std::string> lines = Lines(0);
  ASSERT_EQ(lines.size(), 2u);
  int scaledLines = 0;
  for (const std::string& line : lines) {
    EXPECT_TRUE(std::regex_match(line, kLine)) << line;
    scaledLines += line.find("scale  75%") != std::string::npos;
  }
  EXPECT_EQ(scaledLines, 1);
}

// With no candidate folder at all, FX_PERF still writes, into the current
// directory.
TEST_F(PerfLog, NoCandidateFolderWritesIntoTheCurrentDirectory) {
  env_.Unset("HOME");
  env_.Unset("OneDrive");
  env_.Unset("USERPROFILE");
  env_.Unset("PUBLIC");
  env_.Set("FX_PERF", "");
  qortest::Context();
  const fs::path previous = fs::current_path();
  fs::current_path(root_);
  PerfMonitor monitor;
  for (int i = 0; i <= 10; ++i) {
    gNow = kStart + i * kStep;
    monitor.FrameStart();
    glFinish();
    monitor.FrameEnd(640, 360, 0.5f);
  }
  fs::current_path(previous);
  EXPECT_EQ(monitor.Folder(), "");
  const std::vector<std::string> lines = qortest::ReadLines(root_ / "perf.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("  640x360   scale  50%"), std::string::npos) << lines[0];
  monitor.ReleaseGL();
  EXPECT_FALSE(monitor.QueriesCreated());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A frame that started while logging was on but never reached its end (the
// frame failed) must not let the next frame's end, after logging went off,
// write a line of the old window.
TEST_F(PerfLog, AFrameWithoutItsEndWritesNoLineAfterLoggingWentOff) {
  MakeCandidates();
  env_.Set("FX_PERF", "1");
  qortest::Context();
  // Switched off, the folder is empty: a stray line would land here.
  const fs::path previous = fs::current_path();
  fs::current_path(root_);
  PerfMonitor monitor;
  gNow = kStart;
  monitor.FrameStart();  // switched on; the first line is due at 1005 s
  monitor.FrameEnd(64, 36, 1.0f);
  gNow = kStart + 2.0;
  monitor.FrameStart();  // a frame that fails before its end
  env_.Unset("FX_PERF");
  gNow = kStart + 6.0;
  monitor.FrameStart();  // the check sees logging off
  monitor.FrameEnd(64, 36, 1.0f);
  fs::current_path(previous);
  EXPECT_FALSE(monitor.Enabled());
  EXPECT_EQ(LogFiles(), 0);
  monitor.ReleaseGL();
}

// However long the numbers make it, a due line is written whole.
TEST_F(PerfLog, ALineOfAnyLengthIsWrittenWhole) {
  MakeCandidates();
  env_.Set("FX_PERF", "1");
  qortest::Context();
  PerfMonitor monitor;
  gNow = kStart;
  monitor.FrameStart();
  gNow = 1e300;  // a frame of 1e303 ms: two numbers of over 300 digits
  monitor.FrameEnd(64, 36, 1.0f);
  const std::vector<std::string> lines = Lines(0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_GT(lines[0].size(), 600u);
  EXPECT_NE(lines[0].find("  64x36    scale 100%"), std::string::npos) << lines[0].substr(0, 80);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 4), ".00)") << "cut short";
  monitor.ReleaseGL();
}

// The frame's timing starts before it reads its render scale: a "Render_Scale"
// changed at the moment the frame start reads the clock is the scale the
// same frame renders at and logs.
EffectRunner* gScaleFlipper = nullptr;
int gClockReads = 0;
double FlippingMonotonicSeconds() {
  // With logging on, reads alternate: frame start, frame end.
  if (gScaleFlipper != nullptr) gScaleFlipper->SetParam("Render_Scale", gClockReads % 2 == 0 ? 2.0f : 1.0f);
  ++gClockReads;
  return TestMonotonicSeconds();
}
const PerfClock kFlippingClock = {&FlippingMonotonicSeconds, &TestCalendarTime};

TEST_F(PerfLog, TheFrameStartComesBeforeTheRenderScaleIsRead) {
  MakeCandidates();
  env_.Set("FX_PERF", "1");
  auto r = Runner();  // "Full", until the clock is read
  gScaleFlipper = r.get();
  gClockReads = 0;
  qor::diagnostics::SetPerfClock(&kFlippingClock);
  RunUntil({r.get()}, kStart + 6.0);
  qor::diagnostics::SetPerfClock(&kTestClock);
  gScaleFlipper = nullptr;
  const std::vector<std::string> lines = Lines(0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("scale  75%"), std::string::npos) << lines[0];
}

}  // namespace
