// qor_render on real footage, run as a user runs it: clips the test makes
// with the ffmpeg program go through the built plug-in into video files and
// PNG frames, which are decoded again and compared; every error case gives
// its message and exit code and leaves no output behind. qor_render makes
// its own GL context (llvmpipe). Skipped only when ffmpeg is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "media/child_process.h"
#include "media/image.h"
#include "render_process.h"

namespace {

namespace fs = std::filesystem;
using qor::host::Image;
using qor::test::Describe;
using qor::test::Render;
using qor::test::RunProgram;
using qor::test::RunResult;

// The clip every test starts from: a soft orange disc on a transparent
// background moving left to right; the first frames are fully transparent.
constexpr int kWidth = 96;
// The clip has kFrames frames at kFps, so it lasts one second; frames 0 to kTransparentFrames - 1
// show no disc.
constexpr int kHeight = 64;
constexpr int kFrames = 24;
constexpr int kFps = 24;
constexpr int kTransparentFrames = 4;

// Puts the quiet, overwrite (-y) and no-stdin flags in front of args. A non-zero exit records a
// non-fatal failure with the run's description and returns false, so callers can ASSERT on the
// result.
bool Ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
  const RunResult run = RunProgram(args);
  if (run.code != 0) ADD_FAILURE() << "ffmpeg failed: " << Describe(run);
  return run.code == 0;
}

// width, height, r_frame_rate and nb_read_frames of the first video stream.
std::map<std::string, std::string> Probe(const std::string& path) {
  // -count_frames makes nb_read_frames a count of decoded frames, and default=noprint_wrappers=1
  // prints plain key=value lines for the loop below to split.
  const RunResult run = RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                              "-show_entries",
                              "stream=codec_name,width,height,r_frame_rate,nb_read_frames",
                              "-of", "default=noprint_wrappers=1", path});
  std::map<std::string, std::string> fields;
  std::istringstream lines(run.out);
  std::string line;
  // Only the first '=' splits a line, so a value that holds '=' stays whole; lines without '=' are
  // dropped, and a key that was never printed reads back as an empty string through operator[].
  while (std::getline(lines, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

// A failed read becomes a non-fatal expectation carrying the reader's message; the Image is
// returned either way, and an empty one makes Compare report 1e9.
Image ReadPicture(const std::string& path) {
  Image image;
  std::string error;
  EXPECT_TRUE(qor::host::ReadPng(path, &image, &error)) << error;
  return image;
}

struct Difference {
  double max = 0;
  double mean = 0;
};

// Premultiplied values, all four channels, in 8-bit steps.
Difference Compare(const Image& a, const Image& b) {
  Difference d;
  // Different sizes or an empty first image give 1e9 for both values, so any tolerance check on
  // them fails.
  if (a.width != b.width || a.height != b.height || a.empty()) {
    d.max = d.mean = 1e9;
    return d;
  }
  for (size_t i = 0; i < a.rgba.size(); ++i) {
    // Steps are counted in 8-bit units: a difference of 1/255 counts as 1.0, so a maxStep of 8
    // allows eight 8-bit levels.
    const double step = std::fabs(a.rgba[i] - b.rgba[i]) * 255.0;
    d.max = std::max(d.max, step);
    d.mean += step;
  }
  // The mean is taken over every sample, four per pixel, not over pixels.
  d.mean /= static_cast<double>(a.rgba.size());
  return d;
}

std::string FrameName(const std::string& stem, int n) {
  char name[64];
  // The number is zero-padded to four digits, so FrameName("frame", 12) is "frame_0012.png", the
  // same form the %04d patterns give ffmpeg and qor_render.
  std::snprintf(name, sizeof(name), "%s_%04d.png", stem.c_str(), n);
  return name;
}

// What is in a folder, hidden names included: a failed render must leave
// no temporary file behind either.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overload makes a missing folder list as empty instead of throwing, which the
  // error test relies on; sorting makes the result independent of directory order.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Standard error without the lines a run not on a terminal prints per tenth
// once it has taken a few seconds ("qor_render:  40 %, frame 12, ...").
std::string WithoutProgressLines(const std::string& err) {
  std::istringstream lines(err);
  std::string line, rest;
  while (std::getline(lines, line)) {
    // A progress line must both start with "qor_render: " and contain " %, frame "; every other
    // line is kept, with its newline put back.
    if (line.rfind("qor_render: ", 0) == 0 && line.find(" %, frame ") != std::string::npos) {
      continue;
    }
    rest += line + "\n";
  }
  return rest;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// 16-bit RGB samples, little-endian, as ffmpeg's rawvideo rgb48le takes them.
void WriteRgb48(const std::string& path, const std::vector<uint16_t>& samples) {
  std::ofstream out(path, std::ios::binary);
  for (uint16_t v : samples) {
    // Low byte first, as rgb48le expects.
    const char bytes[2] = {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
    out.write(bytes, 2);
  }
}

// A picture or video decoded by ffmpeg as 16-bit RGBA samples.
std::vector<uint16_t> DecodeRgba64(const std::string& path) {
  // Only the first frame is decoded, as little-endian RGBA with 16 bits per sample, and written to
  // standard output.
  const RunResult run = RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                                    "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                    "rgba64le", "pipe:1"});
  EXPECT_EQ(run.code, 0) << Describe(run);
  // Two bytes make one sample, low byte first; an odd trailing byte is dropped by the division.
  std::vector<uint16_t> samples(run.out.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<uint16_t>(static_cast<uint8_t>(run.out[2 * i]) |
                                       (static_cast<uint8_t>(run.out[2 * i + 1]) << 8));
  }
  return samples;
}

class RenderFootage : public ::testing::Test {
 protected:
  // Runs once for the whole suite. Without ffmpeg or ffprobe it returns with folder_ still empty,
  // and SetUp takes that as the sign to skip every test.
  static void SetUpTestSuite() {
    if (!qor::host::ProgramOnPath("ffmpeg") || !qor::host::ProgramOnPath("ffprobe")) return;
    const char* tmp = std::getenv("TMPDIR");
    // The process id keeps test processes running at the same time out of each other's folders;
    // remove_all clears anything left by an earlier run with the same id.
    folder_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor_render_gltest_" +
              std::to_string(getpid());
    fs::remove_all(folder_);
    fs::create_directories(folder_ + "/shot");
    // Frame n shows the disc from frame kTransparentFrames on.
    const std::string graph =
        "[1]format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':"
        "a='255*clip(1.2-hypot(X-14,Y-14)/12,0,1)'[disc];"
        "[0]format=rgba,colorchannelmixer=aa=0[bg];[bg][disc]overlay=x='4+n*3':y='18+n':"
        "enable='gte(n," + std::to_string(kTransparentFrames) + ")',format=rgba";
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    // The first input is a black frame whose alpha colorchannelmixer sets to zero. The second is
    // an orange square whose alpha geq replaces with a disc: 1.2 - d/12, clipped to 0..1, gives
    // full alpha up to d = 2.4 from (14, 14) and none past 14.4. The overlay moves 3 pixels right
    // and 1 down per frame, so frame 4 puts the square's corner at (16, 22). The MOV is made only
    // after the PNG sequence succeeds, and ready_ is true only when both steps do.
    ready_ =
        Ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=" + size + ":r=" + std::to_string(kFps),
                "-f", "lavfi", "-i", "color=c=0xff9020:s=28x28:r=" + std::to_string(kFps),
                "-filter_complex", graph, "-frames:v", std::to_string(kFrames),
                "-start_number", "0", folder_ + "/shot/shot_%04d.png"}) &&
        Ffmpeg({"-framerate", std::to_string(kFps), "-i", folder_ + "/shot/shot_%04d.png",
                "-c:v", "png", folder_ + "/clip png.mov"});
  }
  // Removes the whole folder once the suite ends; if SetUpTestSuite returned early there is
  // nothing to remove.
  static void TearDownTestSuite() {
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  // Skips when the suite was never set up, and fails each test when the clip could not be made,
  // instead of letting it run on missing files.
  void SetUp() override {
    if (folder_.empty()) {
      GTEST_SKIP() << "the ffmpeg program is not installed (scripts/install_deps.sh installs it)";
    }
    ASSERT_TRUE(ready_) << "could not make the test clip with ffmpeg";
  }

  // Every path the tests use lies under the suite's folder, so TearDownTestSuite removes all of
  // them.
  static std::string Path(const std::string& name) { return folder_ + "/" + name; }
  // The clip; its name has a space, as users' file names do.
  static std::string Clip() { return Path("clip png.mov"); }
  // The PNG sequence the clip was made from, as a %04d pattern starting at 0.
  static std::string Sequence() { return Path("shot/shot_%04d.png"); }

  // Shared by every test in the suite and set only in SetUpTestSuite.
  static std::string folder_;
  static bool ready_;
};
std::string RenderFootage::folder_;
bool RenderFootage::ready_ = false;

// ------------------------------------------------------------ round trip

TEST_F(RenderFootage, VideoOutputMatchesThePngSequenceRenderFrameForFrame) {
  // An output ending in "/" renders PNG frames into that folder; --fps gives the sequence its
  // rate.
  const RunResult frames = Render({"--input", Sequence(), "--fps", std::to_string(kFps), "--output",
                             Path("round/png/")});
  ASSERT_EQ(frames.code, 0) << Describe(frames);
  // One PNG per input frame, 24 in all.
  ASSERT_EQ(Listing(Path("round/png")).size(), static_cast<size_t>(kFrames));

  // ProRes 4444 keeps alpha but is lossy; PNG in MOV is exact.
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    const char* codec;
    double maxStep;
    double meanStep;
  };
  // The largest 8-bit step and the largest per-frame mean each codec may reach; PNG in MOV must
  // match exactly.
  const Case cases[] = {
      {"round/out.mov", {}, "prores", 8.0, 0.25},
      {"round/png.mov", {"--codec", "png"}, "png", 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--input", Clip(), "--output", Path(c.name)};
    // A case's codec options, if it has any, come after the input and output.
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult run = Render(args);
    ASSERT_EQ(run.code, 0) << Describe(run);
    // Not on a terminal: at most a progress line per tenth, the summary on stdout.
    EXPECT_EQ(WithoutProgressLines(run.err), "");
    // The summary on standard output must mention the written file.
    EXPECT_NE(run.out.find("written"), std::string::npos) << run.out;

    auto probe = Probe(Path(c.name));
    EXPECT_EQ(probe["codec_name"], c.codec);
    EXPECT_EQ(probe["width"], std::to_string(kWidth));
    EXPECT_EQ(probe["height"], std::to_string(kHeight));
    // ffprobe gives the rate as a fraction, so 24 fps reads as "24/1".
    EXPECT_EQ(probe["r_frame_rate"], std::to_string(kFps) + "/1");
    EXPECT_EQ(probe["nb_read_frames"], std::to_string(kFrames));

    const std::string decoded = Path(std::string(c.name) + ".frames");
    fs::create_directories(decoded);
    // Decodes the video back into numbered 8-bit RGBA PNGs that start at 0, like the reference
    // frames.
    ASSERT_TRUE(Ffmpeg({"-i", Path(c.name), "-pix_fmt", "rgba", "-start_number", "0",
                        decoded + "/frame_%04d.png"}));
    Difference worst;
    for (int n = 0; n < kFrames; ++n) {
      const Difference d = Compare(ReadPicture(decoded + "/" + FrameName("frame", n)),
                                   ReadPicture(Path("round/png/" + FrameName("frame", n))));
      worst.max = std::max(worst.max, d.max);
      // worst.mean keeps the largest mean of any single frame, not the mean over all frames.
      worst.mean = std::max(worst.mean, d.mean);
    }
    std::printf("[ measured ] %s against PNG frames: largest step %.1f, worst frame mean %.3f\n",
                c.codec, worst.max, worst.mean);
    EXPECT_LE(worst.max, c.maxStep);
    EXPECT_LE(worst.mean, c.meanStep);
  }
}

TEST_F(RenderFootage, Mp4PreviewIsFlattenedOverBlackAtTheInputRate) {
  // No codec option is given; the checks below require H.264 from the .mp4 name alone.
  const RunResult run = Render({"--input", Clip(), "--output", Path("preview/look.mp4")});
  ASSERT_EQ(run.code, 0) << Describe(run);
  auto probe = Probe(Path("preview/look.mp4"));
  EXPECT_EQ(probe["codec_name"], "h264");
  EXPECT_EQ(probe["width"], std::to_string(kWidth));
  EXPECT_EQ(probe["height"], std::to_string(kHeight));
  EXPECT_EQ(probe["r_frame_rate"], std::to_string(kFps) + "/1");
  EXPECT_EQ(probe["nb_read_frames"], std::to_string(kFrames));
  // A transparent frame comes out black (4:2:0 and the encoder allow a step).
  ASSERT_TRUE(Ffmpeg({"-i", Path("preview/look.mp4"), "-frames:v", "1", "-pix_fmt", "rgba",
                      Path("preview/first.png")}));
  const Image first = ReadPicture(Path("preview/first.png"));
  for (size_t i = 0; i < first.rgba.size(); i += 4) {
    // 2.5/255 lets channel values 0, 1 and 2 through and fails at 3. The first clip frame is fully
    // transparent, so only the black background should show.
    ASSERT_LE(std::max({first.rgba[i], first.rgba[i + 1], first.rgba[i + 2]}), 2.5f / 255);
    // Alpha must be exactly 1: no transparency is left in the preview.
    ASSERT_EQ(first.rgba[i + 3], 1.0f);
  }
}

TEST_F(RenderFootage, EveryOutputKindHasTheFramesSizeAndCodecAskedFor) {
  struct Case {
    const char* file;
    std::vector<std::string> extra;
    const char* codec;
    int width;
    int height;
  };
  // Each case renders 3 frames of the clip; the odd 63 x 47 size must come out as 64 x 48.
  const std::vector<Case> cases = {
      {"kinds.webm", {}, "vp9", kWidth, kHeight},
      {"kinds.gif", {}, "gif", kWidth, kHeight},
      {"qtrle.mov", {"--codec", "qtrle"}, "qtrle", kWidth, kHeight},
      // 4:2:0 needs even sides: an odd frame is padded by one line.
      {"odd.mp4", {"--size", "63x47"}, "h264", 64, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> args = {"--input", Clip(), "--frames", "3", "--output",
                                     Path(std::string("outputs/") + c.file)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult run = Render(args);
    ASSERT_EQ(run.code, 0) << Describe(run);
    auto probe = Probe(Path(std::string("outputs/") + c.file));
    EXPECT_EQ(probe["codec_name"], c.codec);
    EXPECT_EQ(probe["nb_read_frames"], "3");
    EXPECT_EQ(probe["width"], std::to_string(c.width));
    EXPECT_EQ(probe["height"], std::to_string(c.height));
  }
}

// --------------------------------------------------------------- alpha

TEST_F(RenderFootage, TransparentFramesStayTransparentWithoutBackground) {
  // kTransparentFrames + 2 frames: four without the disc and two with it, with the effect's
  // background turned off.
  const RunResult run = Render({"--input", Clip(), "--frames", std::to_string(kTransparentFrames + 2),
                          "--set", "Background=0", "--output", Path("alpha/frame_%04d.png")});
  ASSERT_EQ(run.code, 0) << Describe(run);
  for (int n = 0; n < kTransparentFrames + 2; ++n) {
    const Image frame = ReadPicture(Path("alpha/" + FrameName("frame", n)));
    float largest = 0;
    // The largest alpha in each frame, read from every fourth value starting at index 3.
    for (size_t i = 3; i < frame.rgba.size(); i += 4) largest = std::max(largest, frame.rgba[i]);
    // Frames 0 to 3 must have no alpha anywhere; frames 4 and 5 must reach full alpha where the
    // disc's opaque centre lies.
    if (n < kTransparentFrames) {
      EXPECT_EQ(largest, 0.0f) << "frame " << n << " should be fully transparent";
    } else {
      EXPECT_EQ(largest, 1.0f) << "frame " << n << " should show the disc";
    }
  }
  // --background flattens PNG frames too.
  const RunResult flat = Render({"--input", Clip(), "--frames", "1", "--background", "#336699",
                           "--output", Path("alpha/flat.png")});
  ASSERT_EQ(flat.code, 0) << Describe(flat);
  const Image picture = ReadPicture(Path("alpha/flat.png"));
  // 0x33 is 51 and 0x99 is 153, with half a step allowed either way. The first frame is fully
  // transparent, so its first pixel is pure background.
  EXPECT_NEAR(picture.rgba[0] * 255, 0x33, 0.5);
  EXPECT_NEAR(picture.rgba[2] * 255, 0x99, 0.5);
  EXPECT_EQ(picture.rgba[3], 1.0f);
}

// ---------------------------------------------------------- input kinds

TEST_F(RenderFootage, EveryKindOfInputRendersAtItsSizeAndRate) {
  const std::string seq = Path("shot/shot_%04d.png");
  struct Case {
    const char* file;
    std::vector<std::string> encode;  // ffmpeg options making it from the sequence
    bool alpha;
    std::vector<std::string> extra;  // qor_render options
    int frames;
    const char* rate;
    int width;
    int height;
  };
  // For each input kind: the GIF skips the rate check, 10:13 is an inclusive range of 4 frames,
  // the JPEG still takes its rate from --fps 12, and the PNG still (frame 12 of the sequence) must
  // come out at 30/1 when no rate is given. alpha says whether the summary should report alpha.
  const std::vector<Case> cases = {
      {"qtrle.mov", {"-c:v", "qtrle"}, true, {"--frames", "6"}, 6, "24/1", kWidth, kHeight},
      {"alpha.webm", {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-b:v", "0", "-crf", "20"},
       true, {"--frames", "6"}, 6, "24/1", kWidth, kHeight},
      {"anim.gif", {"-filter_complex", "split[a][b];[a]palettegen[p];[b][p]paletteuse"}, true,
       {"--frames", "6", "--scale", "0.5"}, 6, nullptr, kWidth / 2, kHeight / 2},
      {"opaque.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}, false,
       {"--range", "10:13", "--set", "Mask_Source=Luma Key"}, 4, "24/1", kWidth, kHeight},
      {"still.jpg", {"-frames:v", "1", "-update", "1"}, false,
       {"--frames", "3", "--fps", "12", "--set", "Scope=Full Frame"}, 3, "12/1", kWidth, kHeight},
      {"still.png", {"-vf", "select=eq(n\\,12)", "-frames:v", "1", "-update", "1"}, true,
       {"--frames", "5", "--size", "64x48"}, 5, "30/1", 64, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Each input file is made from the PNG sequence at 24 fps with the case's encoder options,
    // then rendered into an .mkv next to it.
    std::vector<std::string> make = {"-framerate", std::to_string(kFps), "-i", seq};
    make.insert(make.end(), c.encode.begin(), c.encode.end());
    make.push_back(Path(std::string("kinds/") + c.file));
    fs::create_directories(Path("kinds"));
    ASSERT_TRUE(Ffmpeg(make));
    const std::string output = Path(std::string("kinds/") + c.file + ".mkv");
    std::vector<std::string> args = {"--input", Path(std::string("kinds/") + c.file), "--output",
                                     output};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const RunResult run = Render(args);
    ASSERT_EQ(run.code, 0) << Describe(run);
    // The summary must report "with alpha" or "no alpha" to match the input kind.
    EXPECT_NE(run.out.find(c.alpha ? "with alpha" : "no alpha"), std::string::npos) << run.out;
    auto probe = Probe(output);
    // nb_read_frames must equal the number of frames the options asked for, not the input's
    // length.
    EXPECT_EQ(probe["nb_read_frames"], std::to_string(c.frames));
    // GIF delays are whole hundredths of a second: 1/24 s is not one.
    if (c.rate) {
      EXPECT_EQ(probe["r_frame_rate"], c.rate);
    }
    EXPECT_EQ(probe["width"], std::to_string(c.width));
    EXPECT_EQ(probe["height"], std::to_string(c.height));
  }
}

TEST_F(RenderFootage, RangeAndStartPickTheInputFramesAndTheirHostTimes) {
  // With Mix 0, no inertia and no edge smoothing the effect hands its input
  // back, so each output frame shows which input frame it was given.
  const std::vector<std::string> passThrough = {"--set", "Mix=0", "--set", "Inertia=0", "--set",
                                                "Edge_Smooth=0"};
  // Both runs pick input frames 12 to 14: the range 12:14 is inclusive, and 0.5 s at 24 fps is
  // frame 12, followed by three frames.
  std::vector<std::string> ranged = {"--input", Clip(), "--range", "12:14", "--output",
                                     Path("time/ranged/")};
  std::vector<std::string> started = {"--input", Clip(), "--start", "0.5", "--frames", "3",
                                      "--output", Path("time/started/")};
  ranged.insert(ranged.end(), passThrough.begin(), passThrough.end());
  started.insert(started.end(), passThrough.begin(), passThrough.end());
  // Both runs must report the same host times: 12/24 = 0.500 s up to 14/24, about 0.583 s.
  for (const auto& args : {ranged, started}) {
    const RunResult run = Render(args);
    ASSERT_EQ(run.code, 0) << Describe(run);
    // Frame 12 of a 24 fps clip is shown at host time 0.5 s.
    EXPECT_NE(run.out.find("host time  0.500 s to 0.583 s"), std::string::npos) << run.out;
  }
  // Output frame n of each run is compared with input frame 12 + n, with one 8-bit step allowed.
  for (int n = 0; n < 3; ++n) {
    const Image input = ReadPicture(Path("shot/" + FrameName("shot", 12 + n)));
    for (const char* way : {"time/ranged/", "time/started/"}) {
      const Difference d = Compare(ReadPicture(Path(way + FrameName("frame", n))), input);
      EXPECT_LE(d.max, 1.0) << way << " frame " << n;
    }
  }
}

// ------------------------------------------------------------- options

TEST_F(RenderFootage, LabelsIndicesAndPresetsSelectTheSameOption) {
  // The preset holds a comment line, a blank line and names with spaces, so its parser must skip
  // the first two and still match the names.
  std::ofstream(Path("look.preset")) << "# a look\n\nMask Source = Luma Key\nGrid = 48\n";
  // Ways 0 to 3 set the same two values by label, by index 1, in lower case with underscore and
  // spaces, and by preset; way 4 takes the preset but sets Grid to 32.
  const std::vector<std::vector<std::string>> ways = {
      {"--set", "Mask_Source=Luma Key", "--set", "Grid=48"},
      {"--set", "Mask_Source=1", "--set", "Grid=48"},
      {"--set", "mask source = luma_key", "--set", "Grid = 48"},
      {"--preset", Path("look.preset")},
      {"--preset", Path("look.preset"), "--set", "Grid=32"},  // --set wins over the file
  };
  for (size_t w = 0; w < ways.size(); ++w) {
    // Two frames, from input frames 8 and 9; each way renders into its own numbered folder.
    std::vector<std::string> args = {"--input", Path("shot/shot_%04d.png"), "--frames", "2",
                                     "--range", "8:9", "--output",
                                     Path("ways/" + std::to_string(w) + "/")};
    args.insert(args.end(), ways[w].begin(), ways[w].end());
    const RunResult run = Render(args);
    ASSERT_EQ(run.code, 0) << Describe(run);
  }
  // The second frame, frame_0001, is the one compared across the ways.
  const Image first = ReadPicture(Path("ways/0/frame_0001.png"));
  // Ways 1 to 3 must match way 0 exactly; way 4 is checked on its own below.
  for (size_t w = 1; w < 4; ++w) {
    EXPECT_EQ(Compare(first, ReadPicture(Path("ways/" + std::to_string(w) + "/frame_0001.png")))
                  .max,
              0.0)
        << "way " << w;
  }
  EXPECT_GT(Compare(first, ReadPicture(Path("ways/4/frame_0001.png"))).max, 0.0)
      << "Grid=32 on the command line should have replaced the preset's 48";
}

TEST_F(RenderFootage, NamesAndLabelsComeFromTheLoadedPlugin) {
  // The stub plug-in has parameters the effect does not: Tint with the
  // labels "Red" and "Deep Green".
  for (const char* tint : {"Tint=Deep Green", "Tint=1", "tint=deep_green"}) {
    SCOPED_TRACE(tint);
    // QOR_STUB_PLUGIN_PATH names the stub plug-in; all three spellings must pick the same Tint
    // option.
    const RunResult run = Render({"--plugin", QOR_STUB_PLUGIN_PATH, "--input", Clip(), "--frames", "1",
                            "--set", tint, "--output", Path("stub.png")});
    ASSERT_EQ(run.code, 0) << Describe(run);
    const Image picture = ReadPicture(Path("stub.png"));
    // For Deep Green, the first pixel's red must be exactly 0 and its green within one step of
    // 128/255.
    EXPECT_EQ(picture.rgba[0], 0.0f);
    EXPECT_NEAR(picture.rgba[1], 128 / 255.0f, 1 / 255.0f);
  }
  // Material exists in the effect but not in the stub, so the error must list the stub's
  // parameters.
  const RunResult wrong = Render({"--plugin", QOR_STUB_PLUGIN_PATH, "--input", Clip(), "--set",
                            "Material=Sparks", "--output", Path("stub.png")});
  EXPECT_EQ(wrong.code, 1);
  EXPECT_NE(wrong.err.find("its parameters: Tint, Fail_At"), std::string::npos) << wrong.err;
}

// ---------------------------------------------------------- deep footage

// The effect hands its input back with Mix 0, no inertia and no edge
// smoothing, so what comes out shows what reached it.
const std::vector<std::string> kPassThrough = {"--set", "Mix=0", "--set", "Inertia=0", "--set",
                                               "Edge_Smooth=0"};

// A 16 x 8 picture: the left half mid-grey 0x8080, the right half a ramp in
// steps of 37/65535, far finer than 8 bits keep.
constexpr int kDeepW = 16;
constexpr int kDeepH = 8;
// Three equal channels per pixel and no alpha. The ramp uses y * 8 + x, which runs from 8 to 71
// over the right half, so its values go from 0x6000 + 37 * 8 = 24872 up to 0x6000 + 37 * 71 =
// 27203.
std::vector<uint16_t> DeepPicture() {
  std::vector<uint16_t> samples;
  for (int y = 0; y < kDeepH; ++y) {
    for (int x = 0; x < kDeepW; ++x) {
      const uint16_t v = x < kDeepW / 2 ? 0x8080 : static_cast<uint16_t>(0x6000 + 37 * (y * 8 + x));
      samples.insert(samples.end(), {v, v, v});
    }
  }
  return samples;
}

TEST_F(RenderFootage, SixteenBitPngKeepsItsValuesThroughAFloatFramebuffer) {
  // ffmpeg writes 16-bit PNGs without a gamma chunk, as most tools do.
  fs::create_directories(Path("deep"));
  // The raw samples are written as rgb48le, then ffmpeg wraps them in a 16-bit PNG.
  WriteRgb48(Path("deep/grey.rgb48"), DeepPicture());
  ASSERT_TRUE(Ffmpeg({"-f", "rawvideo", "-pix_fmt", "rgb48le", "-s",
                      std::to_string(kDeepW) + "x" + std::to_string(kDeepH), "-i",
                      Path("deep/grey.rgb48"), "-frames:v", "1", Path("deep/grey16.png")}));
  ASSERT_EQ(Probe(Path("deep/grey16.png"))["codec_name"], "png");

  // A float framebuffer and 16-bit output, so the path from input to output has no 8-bit stage in
  // it.
  std::vector<std::string> deep = {"--input", Path("deep/grey16.png"), "--format=rgba32f",
                                   "--depth=16", "--output", Path("deep/out16.png")};
  deep.insert(deep.end(), kPassThrough.begin(), kPassThrough.end());
  const RunResult run = Render(deep);
  ASSERT_EQ(run.code, 0) << Describe(run);
  // The summary must report 16 bits.
  EXPECT_NE(run.out.find("16 bits"), std::string::npos) << run.out;
  const std::vector<uint16_t> in = DecodeRgba64(Path("deep/grey16.png"));
  const std::vector<uint16_t> out = DecodeRgba64(Path("deep/out16.png"));
  ASSERT_EQ(in.size(), out.size());
  // rgba64le adds an alpha sample: 16 x 8 pixels x 4 samples = 512.
  ASSERT_EQ(in.size(), static_cast<size_t>(kDeepW * kDeepH * 4));
  int worst = 0;
  // The largest absolute difference over all samples, alpha included.
  for (size_t i = 0; i < in.size(); ++i) worst = std::max(worst, std::abs(in[i] - out[i]));
  std::printf("[ measured ] 16-bit PNG through rgba32f: largest difference %d of 65535\n", worst);
  // 8 bits anywhere on the way would round the ramp by up to 128.
  EXPECT_LE(worst, 2);
  // The first sample is the red of the top-left pixel, which lies in the mid-grey half.
  EXPECT_EQ(in[0], 0x8080) << "the input is not the grey it should be";

  // The same grey in 8 bits out, as it would be from an 8-bit PNG: 128, not
  // the 186 of a 16-bit file taken for linear light.
  std::vector<std::string> shallow = {"--input", Path("deep/grey16.png"), "--output",
                                      Path("deep/out8.png")};
  // The same input into an 8-bit PNG: 0x8080 / 65535 is about 0.502, which is 128 in 8 bits.
  shallow.insert(shallow.end(), kPassThrough.begin(), kPassThrough.end());
  const RunResult eight = Render(shallow);
  ASSERT_EQ(eight.code, 0) << Describe(eight);
  const Image picture = ReadPicture(Path("deep/out8.png"));
  ASSERT_FALSE(picture.empty());
  // (0, 0) lies in the grey half and must be within half a step of 128.
  EXPECT_NEAR(picture.at(0, 0)[0] * 255.0f, 128.0f, 0.5f);
}

TEST_F(RenderFootage, TenBitVideoKeepsItsStepsThroughThePipes) {
  // FFV1 with 10-bit planes in, 16-bit FFV1 out: both lossless, so only the
  // pipes and the host can lose steps.
  fs::create_directories(Path("deep"));
  WriteRgb48(Path("deep/ramp.rgb48"), DeepPicture());
  // The same picture as 10-bit planar GBR in FFV1, with the loop filter repeating the frame.
  ASSERT_TRUE(Ffmpeg({"-f", "rawvideo", "-pix_fmt", "rgb48le", "-s",
                      std::to_string(kDeepW) + "x" + std::to_string(kDeepH), "-framerate", "24",
                      "-i", Path("deep/ramp.rgb48"), "-vf", "loop=2:1:0", "-c:v", "ffv1",
                      "-pix_fmt", "gbrp10le", Path("deep/ramp10.mkv")}));
  // A float framebuffer and 16-bit output again; the summary checked below says this comes out as
  // FFV1 in Matroska.
  std::vector<std::string> args = {"--input", Path("deep/ramp10.mkv"), "--format", "rgba32f",
                                   "--depth", "16", "--output", Path("deep/out16.mkv")};
  args.insert(args.end(), kPassThrough.begin(), kPassThrough.end());
  const RunResult run = Render(args);
  ASSERT_EQ(run.code, 0) << Describe(run);
  // The summary must name the input's pixel format.
  EXPECT_NE(run.out.find("gbrp10le"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("FFV1 (lossless) in Matroska, with alpha, 16 bits"), std::string::npos)
      << run.out;
  // Only the first frame of each file is decoded and compared.
  const std::vector<uint16_t> in = DecodeRgba64(Path("deep/ramp10.mkv"));
  const std::vector<uint16_t> out = DecodeRgba64(Path("deep/out16.mkv"));
  ASSERT_EQ(in.size(), out.size());
  ASSERT_FALSE(in.empty());
  int worst = 0;
  for (size_t i = 0; i < in.size(); ++i) worst = std::max(worst, std::abs(in[i] - out[i]));
  std::printf("[ measured ] 10-bit FFV1 through rgba32f: largest difference %d of 65535\n", worst);
  // A 10-bit step is 64; 8-bit pipes would be off by up to 128.
  EXPECT_LE(worst, 16);

  // H.264 keeps 8 bits: asking it for 16 is refused, not ignored.
  const RunResult refused = Render({"--input", Path("deep/ramp10.mkv"), "--depth", "16",
                                    "--output", Path("deep/out.mp4")});
  // Exit code 1, with a message that names H.264's 8-bit limit in MP4.
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("--depth 16: H.264 in MP4 keeps 8 bits"), std::string::npos)
      << refused.err;
}

// --------------------------------------------------------------- errors

TEST_F(RenderFootage, ErrorsGiveTheirExitCodeAndLeaveNoOutput) {
  fs::create_directories(Path("errors"));
  // Text only, so no decoder accepts it; the cases below also use it as a plug-in that cannot load
  // and as a preset that cannot be parsed.
  std::ofstream(Path("errors/junk.mp4")) << std::string(5000, 'x');
  // A plain file at a spot where the blocked-folder case needs a folder.
  std::ofstream(Path("errors/blocker")) << "a file where a folder should be";
  // Half a second of tone: a file with audio and no video.
  ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "sine=d=0.5", Path("errors/tone.wav")}));
  // A video whose codec tag no decoder knows: an MPEG-4 AVI with its FourCC
  // changed.
  ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=s=32x24:d=0.2", "-c:v", "mpeg4",
                      Path("errors/mpeg4.avi")}));
  {
    std::ifstream in(Path("errors/mpeg4.avi"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Every FMP4 in the file is replaced. Each search starts again from the beginning, and the
    // loop ends because a replaced spot no longer matches.
    for (size_t at = bytes.find("FMP4"); at != std::string::npos; at = bytes.find("FMP4")) {
      bytes.replace(at, 4, "QORX");
    }
    std::ofstream(Path("errors/unknown codec.avi"), std::ios::binary) << bytes;
  }
  // A copy of the clip, so the case that writes over its own input cannot touch the clip other
  // tests use.
  fs::copy_file(Clip(), Path("errors/same.mov"));

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  const std::string out = Path("errors/out/result.mov");
  // Each case gives the exit code and a piece of the message expected on standard error: 1 for
  // command-line, parameter and output-kind errors, 3 when the plug-in does not load, 5 when a
  // frame fails, 6 when the output folder cannot be made, 8 when the input is not found, 9 for an
  // input that is not a picture or video or that ends before --start, and 10 when there is no
  // video stream or no known codec.
  const std::vector<Case> cases = {
      {"missing input", {"--input", Path("errors/nothing.mov")}, 8, "no such file"},
      {"missing sequence", {"--input", Path("errors/none_%04d.png")}, 8, "no frames of"},
      {"not a video", {"--input", Path("errors/junk.mp4")}, 9, "is not a picture or video"},
      {"no video stream", {"--input", Path("errors/tone.wav")}, 10, "has no video stream"},
      {"unknown codec", {"--input", Path("errors/unknown codec.avi")}, 10,
       "unsupported video codec (tag QORX)"},
      {"unknown parameter", {"--input", Clip(), "--set", "Gird=3"}, 1,
       "no parameter \"Gird\"; its parameters: Grid, Line"},
      {"unknown label", {"--input", Clip(), "--set", "Material=Spark"}, 1,
       "\"Spark\" is not an option of Material; options: \"None\" (0)"},
      {"index out of range", {"--input", Clip(), "--set", "Material=12"}, 1,
       "\"Digital\" (11)"},
      {"not a number", {"--input", Clip(), "--set", "Grid=wide"}, 1,
       "Grid takes a number (8 .. 120), not \"wide\""},
      {"bad preset line", {"--input", Clip(), "--preset", Path("errors/junk.mp4")}, 1,
       "junk.mp4:1: expected \"Name = value\""},
      {"unknown output kind", {"--input", Clip(), "--output", Path("errors/out/result.xyz")}, 1,
       "unknown kind of file \".xyz\""},
      {"codec the container cannot hold",
       {"--input", Clip(), "--codec", "vp9", "--output", out}, 1, "--codec vp9 cannot go into .mov"},
      {"output folder blocked", {"--input", Clip(), "--output", Path("errors/blocker/x/out.mov")},
       6, "a file of that name is in the way"},
      {"plug-in does not load", {"--input", Clip(), "--plugin", Path("errors/junk.mp4")}, 3,
       "cannot load plug-in"},
      {"start past the end", {"--input", Clip(), "--start", "5"}, 9,
       "no frames after 5 s: the input ends before that"},
      {"output over the input", {"--input", Path("errors/same.mov"), "--output",
                                 Path("errors/same.mov")},
       1, "is the input file"},
      {"frame fails",
       {"--input", Clip(), "--plugin", QOR_STUB_PLUGIN_PATH, "--set", "Fail_At=5"}, 5,
       "frame 5 failed"},
      {"frame fails, PNG frames",
       {"--input", Clip(), "--plugin", QOR_STUB_PLUGIN_PATH, "--set", "Fail_At=5", "--output",
        Path("errors/out/frames/")},
       5, "frame 5 failed"},
      // One picture renders one frame: the first one fails.
      {"frame fails, single PNG",
       {"--input", Clip(), "--plugin", QOR_STUB_PLUGIN_PATH, "--set", "Fail_At=0", "--output",
        Path("errors/out/result.png")},
       5, "frame 0 failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    // Cases without their own --output write to out, so every check below covers them too.
    if (std::find(args.begin(), args.end(), "--output") == args.end()) {
      args.insert(args.end(), {"--output", out});
    }
    const RunResult run = Render(args);
    EXPECT_EQ(run.code, c.code) << Describe(run);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Whatever the failure, none of the outputs the cases name may exist afterwards.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(Path("errors/out/frames")));
    EXPECT_FALSE(fs::exists(Path("errors/out/result.png")));
    // Nothing at all may be left in errors/out, hidden files included; a folder that was never
    // made lists as empty.
    for (const std::string& name : Listing(Path("errors/out"))) {
      ADD_FAILURE() << "left behind: " << name;
    }
  }

  // A failed render leaves an earlier file of the same name as it was.
  fs::create_directories(Path("errors/out"));
  // An earlier file at the output path, which the failing render must leave alone.
  std::ofstream(out) << "the earlier render";
  const RunResult failed = Render(
      {"--input", Clip(), "--plugin", QOR_STUB_PLUGIN_PATH, "--set", "Fail_At=5", "--output", out});
  EXPECT_EQ(failed.code, 5) << Describe(failed);
  // What the plug-in told the host's log reaches the user too.
  EXPECT_NE(failed.err.find("plug-in log: Stub Effect: this frame failed on purpose\n"), std::string::npos)
      << failed.err;
  // The earlier file keeps its text and nothing appears beside it; same.mov still has the clip's
  // size after the case that named it as the output.
  std::ifstream earlier(out);
  std::string text;
  std::getline(earlier, text);
  EXPECT_EQ(text, "the earlier render");
  EXPECT_EQ(Listing(Path("errors/out")), std::vector<std::string>{"result.mov"});
  EXPECT_EQ(fs::file_size(Path("errors/same.mov")), fs::file_size(Clip()));
}

// ---------------------------------------------------------- command line
// These need no ffmpeg: the stub plug-in renders the demo performer or a
// PNG the test writes.

class RenderCommandLine : public ::testing::Test {
 protected:
  // A fresh folder for each test, named from the process id and the test's name, and removed again
  // in TearDown.
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    folder_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor_render_cli_" +
              std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  std::string folder_;
};

TEST_F(RenderCommandLine, VersionPrintsTheBuildsVersion) {
  // Must exit 0 and print one line that starts with "qor_render " and contains a digit.
  const RunResult run = Render({"--version"});
  EXPECT_EQ(run.code, 0) << Describe(run);
  EXPECT_EQ(run.out.rfind("qor_render ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find_first_of("0123456789"), std::string::npos) << run.out;
  EXPECT_EQ(Lines(run.out).size(), 1u) << run.out;
}

TEST_F(RenderCommandLine, UnknownOptionsNameTheNearestInAFewLines) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  // Each bad argument must give exit code 1 and the text in says. A misspelling close to a real
  // option suggests it; one with no near option points to qor_render --help.
  const Case cases[] = {
      {{"--sise", "320x180"}, "unknown option --sise\n  did you mean --size?\n"},
      {{"--size=320x180", "--frmaes=3"}, "unknown option --frmaes\n  did you mean --frames?\n"},
      {{"--backgroud", "black"}, "did you mean --background?\n"},
      {{"-frames", "3"}, "did you mean --frames?\n"},
      {{"--version-info"}, "did you mean --version?\n"},
      {{"--xyzzy"}, "unknown option --xyzzy\n  qor_render --help"},
      {{"clip.mov"}, "unexpected argument \"clip.mov\""},
      {{"--frames"}, "--frames needs a value"},
      // An empty "--name=" must not take the next word as its value.
      {{"--plugin=", "--frames", "3"}, "--plugin needs a value"},
      {{"--output-file", "x.mov"}, "did you mean --output?\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const RunResult run = Render(c.args);
    EXPECT_EQ(run.code, 1) << Describe(run);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // A few lines, not the usage text the error would scroll away in.
    EXPECT_LE(Lines(run.err).size(), 3u) << run.err;
    // No usage block either.
    EXPECT_EQ(run.err.find("usage:"), std::string::npos) << run.err;
  }
  // --help itself succeeds and shows the --name=value form.
  const RunResult help = Render({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--size=320x180"), std::string::npos) << help.out;
}

TEST_F(RenderCommandLine, BothSpellingsOfAValueAndTheLastOfTwoWin) {
  // The same render spelled with separate values, with joined --name=value, and with --frames
  // given twice; each must produce two frames that are 32 pixels wide.
  const std::vector<std::vector<std::string>> ways = {
      {"--plugin", QOR_STUB_PLUGIN_PATH, "--size", "32x18", "--frames", "2", "--out",
       Path("spaced")},
      {"--plugin=" QOR_STUB_PLUGIN_PATH, "--size=32x18", "--frames=2", "--out=" + Path("joined")},
      // Scripts add options after fixed ones: the later --frames counts.
      {"--plugin", QOR_STUB_PLUGIN_PATH, "--size", "32x18", "--frames", "5", "--out",
       Path("later"), "--frames", "2"},
  };
  for (const auto& way : ways) {
    std::vector<std::string> args = way;
    // --no-video and no --input: each way writes PNG frames into the folder that --out names.
    args.push_back("--no-video");
    const RunResult run = Render(args);
    ASSERT_EQ(run.code, 0) << Describe(run);
  }
  for (const char* name : {"spaced", "joined", "later"}) {
    SCOPED_TRACE(name);
    // Exactly two frames in each folder, so the later --frames 2 overrode the earlier 5.
    EXPECT_EQ(Listing(Path(name)),
              (std::vector<std::string>{"frame_0000.png", "frame_0001.png"}));
    EXPECT_EQ(ReadPicture(Path(std::string(name) + "/frame_0001.png")).width, 32);
  }
}

TEST_F(RenderCommandLine, AStillIntoOnePictureRendersOneFrame) {
  // A 24 x 16 picture with every sample at 0.5, written as a PNG to serve as input.
  Image still(24, 16);
  for (float& v : still.rgba) v = 0.5f;
  std::string error;
  ASSERT_TRUE(qor::host::WritePng(Path("still.png"), still, &error)) << error;
  const RunResult run = Render({"--plugin", QOR_STUB_PLUGIN_PATH, "--input", Path("still.png"),
                                "--output", Path("look.png")});
  ASSERT_EQ(run.code, 0) << Describe(run);
  // One picture in, one picture out: exactly one frame rendered, at the still's width.
  EXPECT_NE(run.out.find("frames     1 rendered"), std::string::npos) << run.out;
  EXPECT_EQ(ReadPicture(Path("look.png")).width, 24);
  // More frames than one picture holds is refused before anything renders.
  const RunResult more = Render({"--plugin", QOR_STUB_PLUGIN_PATH, "--input", Path("still.png"),
                                 "--frames", "3", "--output", Path("more.png")});
  // Asking for 3 frames into one PNG is an error with exit code 1, and no file is made.
  EXPECT_EQ(more.code, 1) << Describe(more);
  EXPECT_NE(more.err.find("holds one picture, not 3 frames"), std::string::npos) << more.err;
  EXPECT_FALSE(fs::exists(Path("more.png")));
}

TEST_F(RenderCommandLine, ALongRunNotOnATerminalPrintsALinePerTenth) {
  // Held open for 4 s; lines start after a few seconds, so a short run
  // (every other test here) prints none.
  const RunResult run = Render({"--plugin", QOR_STUB_PLUGIN_PATH, "--set", "Fail_At=1e9",
                                "--size", "32x18", "--frames", "1", "--min-seconds", "4",
                                "--every", "1000000", "--no-video", "--out", Path("long")});
  ASSERT_EQ(run.code, 0) << Describe(run);
  std::vector<int> percents;
  for (const std::string& line : Lines(run.err)) {
    int percent = -1;
    // Every line on standard error must be a progress line, and its percentage is read from it.
    ASSERT_EQ(std::sscanf(line.c_str(), "qor_render: %d %%, frame", &percent), 1) << line;
    percents.push_back(percent);
  }
  ASSERT_GE(percents.size(), 2u) << run.err;
  // Each line must fall in a later tenth than the line before: 40 then 52 passes, 40 then 45
  // fails.
  for (size_t i = 1; i < percents.size(); ++i) EXPECT_GT(percents[i] / 10, percents[i - 1] / 10);
  // The last progress line comes before 100 %.
  EXPECT_LT(percents.back(), 100);
  // The information block came first, the outcome after.
  EXPECT_LT(run.out.find("render     for 4 s"), run.out.find("frames     ")) << run.out;
}

}  // namespace
