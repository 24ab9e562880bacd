// The performance log without GL: the line byte for byte, the statistics
// window, the candidate folders, the documents folder on Linux and the
// process-wide switch scan over real temporary folders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnostics/perf_line.h"
#include "diagnostics/perf_log_scan.h"
#include "diagnostics/user_folders.h"
#include "framework/frame_math.h"
#include "perf_log_home.h"

using namespace qor::diagnostics;
namespace fs = std::filesystem;

namespace {

std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

std::string Line(const PerfWindow& window, const PerfLineContext& context) {
  char buffer[512];
  const size_t length = FormatPerfLine(buffer, sizeof(buffer), window, context);
  return std::string(buffer, length);
}

// A window that started at 100 s with the given totals.
PerfWindow Window(int frames, double cpuTotal, double cpuMax, int gpuSamples, double gpuTotal, double gpuMax) {
  PerfWindow w;
  w.Reset(100.0);
  w.frames = frames;
  w.cpuTotal = cpuTotal;
  w.cpuMax = cpuMax;
  w.gpuSamples = gpuSamples;
  w.gpuTotal = gpuTotal;
  w.gpuMax = gpuMax;
  return w;
}

TEST(PerfLine, FormatByteForByte) {
  // Sixteen letters and more, with no terminator in the first sixteen, as the
  // registration's name field can be.
  static const char kLongName[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  struct Case {
    const char* what;
    PerfWindow window;
    std::tm time;
    const char* name;
    int width, height;
    float scale;
    double now;
    const char* expected;
  };
  const Case cases[] = {
      {"full size, GPU samples", Window(300, 600.0, 3.5, 296, 1480.0, 9.25), At(2024, 3, 5, 7, 8, 9), "Qor GridSkin",
       1920, 1080, 1.0f, 105.0,
       "2024-03-05 07:08:09  Qor GridSkin       1920x1080  scale 100%   60.0 fps  gpu   5.00 ms (max   9.25)  "
       "cpu  2.00 ms (max  3.50)\n"},
      {"no GPU sample, 75%", Window(150, 187.5, 2.0, 0, 0.0, 0.0), At(1999, 12, 31, 23, 59, 59), "Qor GridSkin", 1280,
       720, 0.75f, 105.0,
       "1999-12-31 23:59:59  Qor GridSkin       1280x720   scale  75%   30.0 fps  gpu  -1.00 ms (max   0.00)  "
       "cpu  1.25 ms (max  2.00)\n"},
      {"name cut at 16, elapsed floored at 1 ms", Window(1, 0.5, 0.5, 1, 0.25, 0.25), At(2030, 1, 1, 0, 0, 0),
       kLongName, 64, 36, 0.5f, 100.0,
       "2030-01-01 00:00:00  ABCDEFGHIJKLMNOP     64x36    scale  50%  1000.0 fps  gpu   0.25 ms (max   0.25)  "
       "cpu  0.50 ms (max  0.50)\n"},
      {"no name, wide numbers", Window(1, 123.456, 123.456, 2, 24.69, 99.999), At(2030, 1, 1, 0, 0, 0), nullptr, 12345,
       67890, 1.0f, 105.0,
       "2030-01-01 00:00:00                    12345x67890 scale 100%    0.2 fps  gpu  12.35 ms (max 100.00)  "
       "cpu 123.46 ms (max 123.46)\n"},
      // "Auto" at 4096x2880 renders at 0.8385: the percent is rounded, not cut.
      {"Auto scale at 4096x2880", Window(300, 600.0, 3.5, 296, 1480.0, 9.25), At(2024, 3, 5, 7, 8, 9),
       "Qor GridSkin", 4096, 2880, qor::frame::RenderScale(0, 4096, 2880), 105.0,
       "2024-03-05 07:08:09  Qor GridSkin       4096x2880  scale  84%   60.0 fps  gpu   5.00 ms (max   9.25)  "
       "cpu  2.00 ms (max  3.50)\n"},
  };
  for (const Case& c : cases) {
    PerfLineContext context;
    context.localTime = c.time;
    context.pluginName = c.name;
    context.width = c.width;
    context.height = c.height;
    context.renderScale = c.scale;
    context.now = c.now;
    EXPECT_EQ(Line(c.window, context), c.expected) << c.what;
  }
}

TEST(PerfLine, NothingWhenTheBufferIsTooSmall) {
  PerfLineContext context;
  context.pluginName = "Qor GridSkin";
  char small[40];
  EXPECT_EQ(FormatPerfLine(small, sizeof(small), PerfWindow(), context), 0u);
  EXPECT_EQ(FormatPerfLine(nullptr, 0, PerfWindow(), context), 0u);
}

TEST(PerfLine, WindowCountsAndResets) {
  PerfWindow w;
  w.Reset(10.0);
  w.AddCpu(2.0);
  w.AddCpu(5.0);
  w.AddCpu(1.0);
  w.AddGpu(0.5);
  w.AddGpu(0.25);
  EXPECT_EQ(w.frames, 3);
  EXPECT_DOUBLE_EQ(w.cpuTotal, 8.0);
  EXPECT_DOUBLE_EQ(w.cpuMax, 5.0);
  EXPECT_EQ(w.gpuSamples, 2);
  EXPECT_DOUBLE_EQ(w.gpuTotal, 0.75);
  EXPECT_DOUBLE_EQ(w.gpuMax, 0.5);
  w.Reset(20.0);
  EXPECT_EQ(w.frames, 0);
  EXPECT_EQ(w.gpuSamples, 0);
  EXPECT_EQ(w.cpuTotal + w.cpuMax + w.gpuTotal + w.gpuMax, 0.0);
  EXPECT_EQ(w.start, 20.0);
  EXPECT_EQ(w.nextWrite, 25.0);
}

TEST(PerfFolders, CandidatesInOrderFromTheSourcesThatExist) {
  struct Case {
    PerfFolderSources sources;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"/d", "/o", "/u", "/p"},
       {"/d/QorFX/", "/o/Documents/QorFX/", "/u/Documents/QorFX/", "/p/Documents/QorFX/"}},
      {{"", "", "/u", "/p"}, {"/u/Documents/QorFX/", "/p/Documents/QorFX/"}},
      {{"/d", "", "", ""}, {"/d/QorFX/"}},
      // Duplicates stay.
      {{"/h/Documents", "", "/h", ""}, {"/h/Documents/QorFX/", "/h/Documents/QorFX/"}},
      {{"", "", "", ""}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(PerfCandidateFolders(c.sources), c.expected);
}

TEST(PerfFolders, DocumentsEntryOfUserDirs) {
  struct Case {
    const char* text;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", "/home/a", "/home/a/Documents"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR = \"$HOME/Dokumente/\"\n", "/home/a",
       "/home/a/Dokumente"},
      {"XDG_DOCUMENTS_DIR=\"/data/docs\"", "", "/data/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", "/h", "/h/My \"Docs\""},
      // The last entry counts; one that cannot be resolved does not.
      {"XDG_DOCUMENTS_DIR=\"/first\"\nXDG_DOCUMENTS_DIR=\"/second\"\n", "/h", "/second"},
      {"XDG_DOCUMENTS_DIR=\"/first\"\nXDG_DOCUMENTS_DIR=\"relative/docs\"\n", "/h", "/first"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", "", ""},
      {"#XDG_DOCUMENTS_DIR=\"/commented\"\nXDG_DOCUMENTS_DIRS=\"/other\"\nXDG_DOCUMENTS_DIR=/unquoted\n", "/h", ""},
      {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", "/h", ""},
      {"", "/h", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DocumentsFolderFromUserDirs(c.text, c.home), c.expected) << c.text;
  }
}

TEST(PerfFolders, DocumentsFolderFromTheEnvironment) {
  qortest::TemporaryFolder temp;
  const std::string root = temp.path().string();
  qortest::ScopedEnvironment env;
  env.Set("HOME", root + "/home");
  env.Unset("XDG_DOCUMENTS_DIR");
  env.Unset("XDG_CONFIG_HOME");
  EXPECT_EQ(DocumentsFolder(), root + "/home/Documents");

  qortest::WriteTextFile(temp.path() / "home/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  EXPECT_EQ(DocumentsFolder(), root + "/home/Docs");

  qortest::WriteTextFile(temp.path() / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/elsewhere\"\n");
  env.Set("XDG_CONFIG_HOME", root + "/config");
  EXPECT_EQ(DocumentsFolder(), "/elsewhere");

  env.Set("XDG_DOCUMENTS_DIR", root + "/xdg/");
  EXPECT_EQ(DocumentsFolder(), root + "/xdg");
  // A relative value means nothing on its own; the next source answers.
  env.Set("XDG_DOCUMENTS_DIR", "relative");
  EXPECT_EQ(DocumentsFolder(), "/elsewhere");

  env.Unset("XDG_DOCUMENTS_DIR");
  env.Unset("XDG_CONFIG_HOME");
  env.Unset("HOME");
  EXPECT_EQ(DocumentsFolder(), "");
}

TEST(PerfFolders, EmptyEnvironmentValuesNameNoFolder) {
  qortest::ScopedEnvironment env;
  std::string value = "stale";
  env.Set("QOR_TEST_VALUE", "");
  EXPECT_FALSE(EnvironmentValue("QOR_TEST_VALUE", &value));
  EXPECT_EQ(value, "");
  env.Set("QOR_TEST_VALUE", "/x");
  EXPECT_TRUE(EnvironmentValue("QOR_TEST_VALUE", &value));
  EXPECT_EQ(value, "/x");
  env.Unset("QOR_TEST_VALUE");
  EXPECT_FALSE(EnvironmentValue("QOR_TEST_VALUE", &value));
}

// The process-wide scan over a temporary home with all four candidates.
class PerfScan : public ::testing::Test {
 protected:
  void SetUp() override { home_.MakeCandidates(); }
  std::string Folder(int i) const { return home_.CandidateFolder(i); }

  qortest::PerfLogHome home_;
  qortest::ScopedEnvironment& env_ = home_.env();
};

TEST_F(PerfScan, SwitchAndChosenFolder) {
  double now = 1000.0;
  // Nothing asks for the log.
  EXPECT_FALSE(PerfLogScan(now).logEnabled);
  EXPECT_EQ(PerfLogScan(now).folder, "");

  // FX_PERF, even empty, without a marker: the first candidate.
  env_.Set("FX_PERF", "");
  now += 3.0;
  EXPECT_TRUE(PerfLogScan(now).logEnabled);
  EXPECT_EQ(PerfLogScan(now).folder, Folder(0));

  // A marker in the third candidate wins over FX_PERF's default folder...
  home_.PutMarker(2);
  now += 3.0;
  EXPECT_EQ(PerfLogScan(now).folder, Folder(2));
  // ...and switches the log on by itself.
  env_.Unset("FX_PERF");
  now += 3.0;
  EXPECT_TRUE(PerfLogScan(now).logEnabled);
  EXPECT_EQ(PerfLogScan(now).folder, Folder(2));

  // The first marker in candidate order is chosen.
  home_.PutMarker(1);
  now += 3.0;
  EXPECT_EQ(PerfLogScan(now).folder, Folder(1));
}

TEST_F(PerfScan, AtMostEveryThreeSeconds) {
  const double start = 500.0;
  EXPECT_FALSE(PerfLogScan(start).logEnabled);
  home_.PutMarker(3);
  EXPECT_FALSE(PerfLogScan(start + 2.9).logEnabled) << "scanned again before 3 s";
  EXPECT_TRUE(PerfLogScan(start + 3.0).logEnabled);
  EXPECT_EQ(PerfLogScan(start + 3.0).folder, Folder(3));
  fs::remove(home_.Candidate(3) / "perf_on");
  EXPECT_TRUE(PerfLogScan(start + 5.0).logEnabled);
  EXPECT_FALSE(PerfLogScan(start + 6.0).logEnabled);
  // A clock that went back more than 10 s does not freeze the switch.
  home_.PutMarker(3);
  EXPECT_TRUE(PerfLogScan(start - 100.0).logEnabled);
}

TEST_F(PerfScan, FoldersAreFixedOnceFound) {
  EXPECT_FALSE(PerfLogScan(10.0).logEnabled);
  // The list was built by the first scan; moving USERPROFILE later does not
  // move the third candidate.
  env_.Set("USERPROFILE", (home_.root() / "moved").string());
  qortest::WriteTextFile(home_.root() / "moved/Documents/QorFX/perf_on", "");
  EXPECT_FALSE(PerfLogScan(13.0).logEnabled);
  home_.PutMarker(2);
  EXPECT_EQ(PerfLogScan(16.0).folder, Folder(2));
}

TEST_F(PerfScan, NoCandidateAtAll) {
  env_.Unset("HOME");
  env_.Unset("OneDrive");
  env_.Unset("USERPROFILE");
  env_.Set("PUBLIC", "");
  ResetPerfLogScan();
  EXPECT_FALSE(PerfLogScan(1.0).logEnabled);
  env_.Set("FX_PERF", "1");
  // The list is still empty, so it is built again, still empty: "perf.log"
  // then goes to the current directory.
  EXPECT_TRUE(PerfLogScan(4.0).logEnabled);
  EXPECT_EQ(PerfLogScan(4.0).folder, "");
  // Once a source appears, the next scan finds it.
  env_.Set("PUBLIC", (home_.root() / "public").string());
  EXPECT_EQ(PerfLogScan(7.0).folder, Folder(3));
}

}  // namespace
