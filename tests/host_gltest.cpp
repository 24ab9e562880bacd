// Tests of the headless host's own parts that need no plug-in of ours: the GL
// context, PNG files, the demo performer, module loading and unloading, the GL
// state contract check and the object census. Runs on real GL (llvmpipe).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ffgl_host/gl_context.h"
#include "ffgl_host/gl_state_check.h"
#include "ffgl_host/plugin_module.h"
#include "media/image.h"
#include "render/demo_performer.h"
#include "scoped_environment.h"

namespace qor::host {
namespace {

// Per process, so two runs of the suite at once do not share files.
std::string TempPath(const std::string& name) {
  const char* folder = std::getenv("TMPDIR");
  return std::string(folder && *folder ? folder : "/tmp") + "/qor_host_gltest_" +
         std::to_string(getpid()) + "_" + name;
}

// One context for the whole suite, as a host has one GL thread.
class HostGLTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    context_ = HeadlessGLContext::Create(&error);
    ASSERT_NE(context_, nullptr) << error;
  }
  static void TearDownTestSuite() { context_.reset(); }
  void SetUp() override {
    ASSERT_NE(context_, nullptr);
    ASSERT_TRUE(context_->MakeCurrent());
  }
  static std::unique_ptr<HeadlessGLContext> context_;
};
std::unique_ptr<HeadlessGLContext> HostGLTest::context_;

// ---------------------------------------------------------------- context

TEST_F(HostGLTest, ContextIsFourPointOneCoreOrBetter) {
  EXPECT_GE(context_->majorVersion() * 10 + context_->minorVersion(), 41);
  EXPECT_TRUE(context_->isCoreProfile());
  GLint profile = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
  // Entry points beyond GL 1.1 come from GLEW; a failed load leaves them null.
  EXPECT_NE(glGenFramebuffers, nullptr);
  EXPECT_NE(glCreateProgram, nullptr);
  EXPECT_NE(context_->nativeContext(), nullptr);
  EXPECT_NE(context_->nativeDisplay(), nullptr);
  EXPECT_FALSE(context_->versionString().empty());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Draws into a fresh framebuffer of the current context and reads it back:
// proof that the context really renders.
void ExpectContextRenders(float red) {
  GLuint texture = 0, fbo = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, 4, 4, 0, GL_RGBA, GL_FLOAT, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
            static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  glClearColor(red, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0, 0, 0, 0);
  float pixel[4] = {};
  glReadPixels(1, 1, 1, 1, GL_RGBA, GL_FLOAT, pixel);
  EXPECT_FLOAT_EQ(pixel[0], red);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &texture);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(HostGLTest, SiblingContextIsSeparateAndItsEndLeavesTheFirstWorking) {
  std::string error;
  {
    std::unique_ptr<HeadlessGLContext> sibling = context_->CreateSibling(&error);
    ASSERT_NE(sibling, nullptr) << error;
    EXPECT_TRUE(sibling->IsCurrent());
    EXPECT_FALSE(context_->IsCurrent());
    EXPECT_NE(sibling->nativeContext(), context_->nativeContext());
    EXPECT_EQ(sibling->nativeDisplay(), context_->nativeDisplay());
    // An object of the sibling is not an object of the first context.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindTexture(GL_TEXTURE_2D, 0);
    ASSERT_TRUE(glIsTexture(texture));
    ASSERT_TRUE(context_->MakeCurrent());
    const GLObjectCensus first = CountGLObjects(texture);
    EXPECT_EQ(first.textures, 0) << "the first context sees the sibling's texture";
    ASSERT_TRUE(sibling->MakeCurrent());
    ExpectContextRenders(0.25f);
  }
  // The display is shared; ending the sibling must not end it for the first.
  ASSERT_TRUE(context_->MakeCurrent());
  ExpectContextRenders(0.75f);

  // The same holds for a second context made by Create().
  {
    std::unique_ptr<HeadlessGLContext> second = HeadlessGLContext::Create(&error);
    ASSERT_NE(second, nullptr) << error;
    ExpectContextRenders(0.5f);
  }
  ASSERT_TRUE(context_->MakeCurrent());
  ExpectContextRenders(1.0f);
}

TEST_F(HostGLTest, ReleaseAndMakeCurrentAgain) {
  context_->ReleaseCurrent();
  EXPECT_FALSE(context_->IsCurrent());
  ASSERT_TRUE(context_->MakeCurrent());
  EXPECT_TRUE(context_->IsCurrent());
  ExpectContextRenders(0.5f);
}

// ---------------------------------------------------------------- PNG

// A small picture with a different value in every pixel and every channel,
// premultiplied, with fully transparent, partly transparent and opaque pixels.
Image MakeTestPicture() {
  Image image(5, 3);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      float* p = image.at(x, y);
      const float a = (x == 0) ? 0.0f : (x == 1 ? 0.5f : 1.0f);
      p[0] = a * (0.1f + 0.15f * x);
      p[1] = a * (0.2f + 0.3f * y);
      p[2] = a * (0.9f - 0.1f * x - 0.1f * y);
      p[3] = a;
    }
  }
  return image;
}

TEST_F(HostGLTest, PngRoundTripKeepsPixelsAndOrientation) {
  const Image image = MakeTestPicture();
  const std::string path = TempPath("roundtrip.png");
  std::string error;
  ASSERT_TRUE(WritePng(path, image, &error)) << error;

  Image back;
  ASSERT_TRUE(ReadPng(path, &back, &error)) << error;
  ASSERT_EQ(back.width, image.width);
  ASSERT_EQ(back.height, image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      for (int c = 0; c < 4; ++c) {
        // Straight 8-bit storage: one step of 1/255, scaled by alpha on the
        // way back, plus rounding.
        EXPECT_NEAR(back.at(x, y)[c], image.at(x, y)[c], 1.0f / 255.0f)
            << "pixel " << x << "," << y << " channel " << c;
      }
    }
  }

  // Read the file with libpng directly: the first row of a PNG is the top,
  // which is the last row of our bottom-up picture, and colour is straight.
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str()));
  png.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> bytes(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr));
  const float* topLeft = image.at(1, image.height - 1);  // alpha 0.5
  EXPECT_EQ(bytes[4 + 3], 128);
  EXPECT_NEAR(bytes[4 + 0] / 255.0f, topLeft[0] / topLeft[3], 0.5f / 255.0f);
  EXPECT_NEAR(bytes[4 + 1] / 255.0f, topLeft[1] / topLeft[3], 0.5f / 255.0f);
  std::remove(path.c_str());
}

TEST_F(HostGLTest, RawFramesRoundTripExactlyAndRefuseBadFiles) {
  const Image image = MakeTestPicture();
  const std::string path = TempPath("roundtrip.rgba32f");
  std::string error;
  ASSERT_TRUE(WriteRaw(path, image, &error)) << error;
  Image back;
  ASSERT_TRUE(ReadRaw(path, &back, &error)) << error;
  ASSERT_EQ(back.width, image.width);
  ASSERT_EQ(back.height, image.height);
  EXPECT_EQ(back.rgba, image.rgba) << "float frames compare value for value";

  // A picture whose pixel count does not match its size is refused, and so
  // is a file that is cut short or not a raw frame at all.
  Image broken = image;
  broken.rgba.pop_back();
  EXPECT_FALSE(WriteRaw(TempPath("broken.rgba32f"), broken, &error));
  {
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_SET);
    std::fputs("NOTAQOR!", f);
    std::fclose(f);
  }
  EXPECT_FALSE(ReadRaw(path, &back, &error));
  ASSERT_TRUE(WriteRaw(path, image, &error)) << error;
  ASSERT_EQ(truncate(path.c_str(), 20), 0);
  EXPECT_FALSE(ReadRaw(path, &back, &error));
  EXPECT_FALSE(ReadRaw(TempPath("missing.rgba32f"), &back, &error));
  std::remove(path.c_str());
}

TEST_F(HostGLTest, CheckerboardPngShowsTheBoardThroughTransparency) {
  Image image(64, 64);
  // Left half transparent, right half opaque pure red.
  for (int y = 0; y < 64; ++y) {
    for (int x = 32; x < 64; ++x) {
      float* p = image.at(x, y);
      p[0] = 1.0f;
      p[3] = 1.0f;
    }
  }
  const std::string path = TempPath("checker.png");
  std::string error;
  ASSERT_TRUE(WritePngOverCheckerboard(path, image, &error)) << error;
  Image back;
  ASSERT_TRUE(ReadPng(path, &back, &error)) << error;
  bool sawLight = false, sawDark = false;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const float* p = back.at(x, y);
      EXPECT_FLOAT_EQ(p[3], 1.0f);
      if (x < 32) {
        // Mid-grey squares, equal in all channels.
        EXPECT_FLOAT_EQ(p[0], p[1]);
        EXPECT_FLOAT_EQ(p[1], p[2]);
        sawLight |= std::fabs(p[0] - 0.6f) < 0.01f;
        sawDark |= std::fabs(p[0] - 0.4f) < 0.01f;
      } else {
        EXPECT_FLOAT_EQ(p[0], 1.0f);
        EXPECT_FLOAT_EQ(p[1], 0.0f);
      }
    }
  }
  EXPECT_TRUE(sawLight && sawDark);
  std::remove(path.c_str());
}

TEST_F(HostGLTest, BadPictureFilesFailCleanly) {
  const std::string notPng = TempPath("not_a_png.png");
  FILE* file = std::fopen(notPng.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("this is text, not a picture", file);
  std::fclose(file);

  Image mismatched(4, 4);
  mismatched.rgba.resize(7);
  const Image good = MakeTestPicture();
  const std::string missingFolder = TempPath("no_such_folder/x.png");

  struct Case {
    const char* what;
    std::function<bool(std::string*)> run;
  };
  const Case cases[] = {
      {"write empty picture",
       [](std::string* e) { return WritePng(TempPath("e.png"), Image(), e); }},
      {"write picture with short data",
       [&](std::string* e) { return WritePng(TempPath("m.png"), mismatched, e); }},
      {"write into a missing folder",
       [&](std::string* e) { return WritePng(missingFolder, good, e); }},
      {"checkerboard of empty picture",
       [](std::string* e) { return WritePngOverCheckerboard(TempPath("e.png"), Image(), e); }},
      {"read missing file",
       [](std::string* e) {
         Image i;
         return ReadPng(TempPath("missing.png"), &i, e);
       }},
      {"read text file", [&](std::string* e) {
         Image i;
         return ReadPng(notPng, &i, e);
       }},
      {"read into nothing", [&](std::string* e) { return ReadPng(notPng, nullptr, e); }},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(c.run(&error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  std::remove(notPng.c_str());
}

// ---------------------------------------------------------------- demo performer

struct Coverage {
  int covered = 0;  // alpha > 0
  int opaque = 0;   // alpha == 1
  int edge = 0;     // 0 < alpha < 1
  double centroidX = 0;
};

Coverage Measure(const Image& image) {
  Coverage c;
  double sumX = 0, sumA = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const float a = image.at(x, y)[3];
      if (a > 0.0f) ++c.covered;
      if (a == 1.0f) ++c.opaque;
      if (a > 0.0f && a < 1.0f) ++c.edge;
      sumX += a * x;
      sumA += a;
    }
  }
  c.centroidX = sumA > 0 ? sumX / sumA : -1;
  return c;
}

constexpr int kDemoW = 640;
constexpr int kDemoH = 360;

TEST_F(HostGLTest, DemoPerformerIsAnOpaqueFigureOnTransparency) {
  for (double t : {0.0, 0.7, 1.3, 2.0, 3.0, 5.1}) {
    SCOPED_TRACE("t = " + std::to_string(t));
    const Image image = RenderDemoPerformer(t, kDemoW, kDemoH);
    ASSERT_EQ(image.width, kDemoW);
    ASSERT_EQ(image.height, kDemoH);
    const Coverage c = Measure(image);
    const int pixels = kDemoW * kDemoH;
    // A figure, not a speck and not a wall.
    EXPECT_GT(c.covered, pixels / 50);
    EXPECT_LT(c.covered, pixels / 3);
    // The body is solid; only a thin rim is partly transparent.
    EXPECT_GT(c.opaque, c.covered * 3 / 4);
    EXPECT_GT(c.edge, 0);

    bool premultiplied = true, inRange = true;
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
      const float* p = &image.rgba[i];
      for (int k = 0; k < 4; ++k) inRange &= p[k] >= 0.0f && p[k] <= 1.0f;
      for (int k = 0; k < 3; ++k) premultiplied &= p[k] <= p[3] + 1e-6f;
      // Transparent means transparent black, as keyed input arrives.
      if (p[3] == 0.0f) premultiplied &= p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f;
    }
    EXPECT_TRUE(premultiplied);
    EXPECT_TRUE(inRange);
    // The frame's border is background.
    for (int x = 0; x < kDemoW; ++x) {
      EXPECT_EQ(image.at(x, kDemoH - 1)[3], 0.0f);
    }
    for (int y = 0; y < kDemoH; ++y) {
      EXPECT_EQ(image.at(0, y)[3], 0.0f);
      EXPECT_EQ(image.at(kDemoW - 1, y)[3], 0.0f);
    }
  }
}

TEST_F(HostGLTest, DemoPerformerEdgeIsAboutOneAndAHalfPixels) {
  // Across the torso, from the left: the ramp from 0 to 1 is soft but short.
  const Image image = RenderDemoPerformer(3.0, kDemoW, kDemoH);
  const int y = kDemoH * 55 / 100;
  int firstCovered = -1, firstOpaque = -1;
  for (int x = 0; x < kDemoW && firstOpaque < 0; ++x) {
    const float a = image.at(x, y)[3];
    if (a > 0.0f && firstCovered < 0) firstCovered = x;
    if (a == 1.0f) firstOpaque = x;
  }
  ASSERT_GE(firstCovered, 0);
  ASSERT_GE(firstOpaque, 0);
  const int ramp = firstOpaque - firstCovered;  // pixels strictly between 0 and 1
  EXPECT_GE(ramp, 1);
  EXPECT_LE(ramp, 3);
}

TEST_F(HostGLTest, DemoPerformerBodyVariesInColourAndBrightness) {
  const Image image = RenderDemoPerformer(3.0, kDemoW, kDemoH);
  float minLuma = 1, maxLuma = 0, maxRedMinusBlue = -1, maxBlueMinusRed = -1;
  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    const float* p = &image.rgba[i];
    if (p[3] < 1.0f) continue;
    const float luma = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
    minLuma = std::min(minLuma, luma);
    maxLuma = std::max(maxLuma, luma);
    maxRedMinusBlue = std::max(maxRedMinusBlue, p[0] - p[2]);
    maxBlueMinusRed = std::max(maxBlueMinusRed, p[2] - p[0]);
  }
  // Effects key on bright parts and on colour; a flat figure would hide that.
  EXPECT_GT(maxLuma, 0.8f);
  EXPECT_LT(minLuma, 0.3f);
  EXPECT_GT(maxRedMinusBlue, 0.3f);  // warm parts
  EXPECT_GT(maxBlueMinusRed, 0.2f);  // cool parts
}

TEST_F(HostGLTest, DemoPerformerWalksThenStopsDead) {
  const double at0 = Measure(RenderDemoPerformer(0.0, kDemoW, kDemoH)).centroidX;
  const double at1 = Measure(RenderDemoPerformer(1.0, kDemoW, kDemoH)).centroidX;
  EXPECT_GT(at1 - at0, 0.1 * kDemoW) << "the figure should walk across the frame";

  // Moving right up to the stop...
  const double before = Measure(RenderDemoPerformer(1.95, kDemoW, kDemoH)).centroidX;
  const double atStop = Measure(RenderDemoPerformer(2.0, kDemoW, kDemoH)).centroidX;
  EXPECT_GT(atStop - before, 2.0);
  // ...then exactly still: every pixel the same for the rest of the cycle.
  const Image stopped = RenderDemoPerformer(2.0, kDemoW, kDemoH);
  for (double t : {2.04, 2.5, 3.0, 3.99}) {
    EXPECT_EQ(RenderDemoPerformer(t, kDemoW, kDemoH).rgba, stopped.rgba) << "t = " << t;
  }
}

TEST_F(HostGLTest, DemoPerformerLoopsWithoutJumping) {
  // The next cycle walks back from where the last one stopped.
  const double end = Measure(RenderDemoPerformer(3.99, kDemoW, kDemoH)).centroidX;
  const double start = Measure(RenderDemoPerformer(4.0, kDemoW, kDemoH)).centroidX;
  const double later = Measure(RenderDemoPerformer(5.0, kDemoW, kDemoH)).centroidX;
  EXPECT_NEAR(start, end, 0.01 * kDemoW);
  EXPECT_LT(later - start, -0.1 * kDemoW) << "the second cycle should walk the other way";
  // And the whole 8-second loop comes back to the first frame.
  const Image first = RenderDemoPerformer(0.0, kDemoW, kDemoH);
  const Image looped = RenderDemoPerformer(8.0, kDemoW, kDemoH);
  EXPECT_NEAR(Measure(looped).centroidX, Measure(first).centroidX, 0.5);
}

TEST_F(HostGLTest, DemoPerformerIsDeterministicAndSurvivesOddArguments) {
  EXPECT_EQ(RenderDemoPerformer(1.234, 320, 180).rgba, RenderDemoPerformer(1.234, 320, 180).rgba);
  EXPECT_TRUE(RenderDemoPerformer(1.0, 0, 0).empty());
  EXPECT_TRUE(RenderDemoPerformer(1.0, -4, 100).empty());
  EXPECT_TRUE(RenderDemoPerformer(1.0, 100, -4).empty());
  for (double t : {-3.0, 1e9, std::nan(""), HUGE_VAL}) {
    const Image image = RenderDemoPerformer(t, 64, 36);
    ASSERT_EQ(image.rgba.size(), 64u * 36u * 4u) << "t = " << t;
    for (float v : image.rgba) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << "t = " << t;
  }
  const Image tiny = RenderDemoPerformer(0.5, 1, 1);
  ASSERT_EQ(tiny.rgba.size(), 4u);
}

// ---------------------------------------------------------------- module loading

TEST_F(HostGLTest, PluginModuleRefusesWhatIsNotAPlugin) {
  const std::string text = TempPath("not_a_library.so");
  FILE* file = std::fopen(text.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("not a shared library", file);
  std::fclose(file);
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"empty path", ""},
      {"missing file", TempPath("missing_plugin.so")},
      {"not a library", text},
      // A real library without the FFGL entry point.
      {"library without plugMain", "libm.so.6"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(PluginModule::Load(c.path, &error), nullptr) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  std::remove(text.c_str());
}

// A host de-initialises a plug-in before unloading it: a parameter question
// alone makes our plug-in's prototype, which only de-initialise frees.
TEST_F(HostGLTest, PluginModuleDeinitialisesThePluginBeforeUnloading) {
  // Our own reference keeps the library, and its count, loaded throughout.
  void* library = dlopen(QOR_STUB_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto deinitialisations =
      reinterpret_cast<int (*)()>(dlsym(library, "StubDeinitialisations"));
  ASSERT_NE(deinitialisations, nullptr);
  const int before = deinitialisations();
  std::string error;
  auto module = PluginModule::Load(QOR_STUB_PLUGIN_PATH, &error);
  ASSERT_NE(module, nullptr) << error;
  EXPECT_EQ(module->Call(ffgl::kGetNumParameters, ffgl::MixedUInt(0), nullptr).UIntValue, 2u);
  EXPECT_EQ(deinitialisations(), before);
  module.reset();
  EXPECT_EQ(deinitialisations(), before + 1);
  dlclose(library);
}

// ---------------------------------------------------------------- GL state contract

// The smallest program glUseProgram accepts (it refuses unlinked ones).
GLuint MakeLinkedProgram() {
  const char* vertex = "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n";
  const char* fragment =
      "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = vec4(1.0); }\n";
  const GLuint program = glCreateProgram();
  for (auto [type, source] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER, vertex},
                              {GL_FRAGMENT_SHADER, fragment}}) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    glDeleteShader(shader);  // freed with the program
  }
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  EXPECT_TRUE(linked);
  return program;
}

class ContractTest : public HostGLTest {
 protected:
  void SetUp() override {
    HostGLTest::SetUp();
    // A test that failed half-way may have left an error; start clean.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenTextures(1, &target_);
    glBindTexture(GL_TEXTURE_2D, target_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &hostFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, hostFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
    ResetGLStateToDefault(hostFbo_, viewport_);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  void TearDown() override {
    ResetGLStateToDefault(0, viewport_);
    glDeleteFramebuffers(1, &hostFbo_);
    glDeleteTextures(1, &target_);
  }
  GLuint target_ = 0;
  GLuint hostFbo_ = 0;
  const ffgl::Viewport viewport_{0, 0, 64, 32};
};

TEST_F(ContractTest, CleanContextHasNoViolations) {
  EXPECT_EQ(CheckGLStateContract(hostFbo_, viewport_), std::vector<std::string>());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ContractTest, LeakedProgramAndTextureOnUnitThreeAreBothReported) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, texture);
  glActiveTexture(GL_TEXTURE0);
  const GLuint program = MakeLinkedProgram();
  glUseProgram(program);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  const std::vector<std::string> violations = CheckGLStateContract(hostFbo_, viewport_);
  ASSERT_EQ(violations.size(), 2u) << ::testing::PrintToString(violations);
  EXPECT_EQ(violations[0].rfind("program:", 0), 0u) << violations[0];
  EXPECT_NE(violations[1].find("texture: unit 3 GL_TEXTURE_2D"), std::string::npos)
      << violations[1];

  ResetGLStateToDefault(hostFbo_, viewport_);
  EXPECT_TRUE(CheckGLStateContract(hostFbo_, viewport_).empty());
  glDeleteProgram(program);
  glDeleteTextures(1, &texture);
}

TEST_F(ContractTest, EveryKindOfLeakIsReportedUnderItsKey) {
  GLint units = 0;
  glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
  ASSERT_GT(units, 4);
  GLuint textures[4] = {}, buffer = 0, vao = 0, sampler = 0, otherFbo = 0;
  glGenTextures(4, textures);
  glGenBuffers(1, &buffer);
  glGenVertexArrays(1, &vao);
  glGenSamplers(1, &sampler);
  glGenFramebuffers(1, &otherFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, otherFbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target_, 0);
  ResetGLStateToDefault(hostFbo_, viewport_);

  auto onUnit = [](GLint unit, GLenum target, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(target, texture);
    glActiveTexture(GL_TEXTURE0);
  };
  const GLint lastUnit = units - 1;
  const std::string lastUnitText = "texture: unit " + std::to_string(lastUnit) + " ";
  struct Case {
    std::string name;
    std::function<void()> leak;
    std::string expected;  // every reported line starts with this
  };
  const std::vector<Case> cases = {
      {"active unit", [] { glActiveTexture(GL_TEXTURE2); }, "active_texture: unit 2"},
      {"2D on unit 0", [&] { onUnit(0, GL_TEXTURE_2D, textures[0]); },
       "texture: unit 0 GL_TEXTURE_2D"},
      {"3D on the last unit", [&] { onUnit(lastUnit, GL_TEXTURE_3D, textures[1]); },
       lastUnitText + "GL_TEXTURE_3D"},
      {"rectangle", [&] { onUnit(1, GL_TEXTURE_RECTANGLE, textures[2]); },
       "texture: unit 1 GL_TEXTURE_RECTANGLE"},
      {"cube map", [&] { onUnit(4, GL_TEXTURE_CUBE_MAP, textures[3]); },
       "texture: unit 4 GL_TEXTURE_CUBE_MAP"},
      {"sampler", [&] { glBindSampler(5, sampler); }, "sampler: unit 5"},
      {"array buffer", [&] { glBindBuffer(GL_ARRAY_BUFFER, buffer); },
       "buffer: GL_ARRAY_BUFFER"},
      {"element buffer", [&] { glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer); },
       "buffer: GL_ELEMENT_ARRAY_BUFFER"},
      {"uniform buffer", [&] { glBindBuffer(GL_UNIFORM_BUFFER, buffer); },
       "buffer: GL_UNIFORM_BUFFER"},
      {"pixel pack buffer", [&] { glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer); },
       "buffer: GL_PIXEL_PACK_BUFFER"},
      {"pixel unpack buffer", [&] { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer); },
       "buffer: GL_PIXEL_UNPACK_BUFFER"},
      {"vertex array", [&] { glBindVertexArray(vao); }, "vertex_array:"},
      {"blend", [] { glEnable(GL_BLEND); }, "capability: GL_BLEND"},
      {"depth test", [] { glEnable(GL_DEPTH_TEST); }, "capability: GL_DEPTH_TEST"},
      {"stencil test", [] { glEnable(GL_STENCIL_TEST); }, "capability: GL_STENCIL_TEST"},
      {"scissor test", [] { glEnable(GL_SCISSOR_TEST); }, "capability: GL_SCISSOR_TEST"},
      {"cull face", [] { glEnable(GL_CULL_FACE); }, "capability: GL_CULL_FACE"},
      {"colour mask", [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE); }, "color_mask:"},
      {"draw framebuffer", [&] { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, otherFbo); },
       "draw_framebuffer:"},
      {"read framebuffer", [&] { glBindFramebuffer(GL_READ_FRAMEBUFFER, 0); },
       "read_framebuffer:"},
      {"viewport", [] { glViewport(0, 0, 32, 32); }, "viewport:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.leak();
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<std::string> violations = CheckGLStateContract(hostFbo_, viewport_);
    ASSERT_EQ(violations.size(), 1u) << ::testing::PrintToString(violations);
    EXPECT_EQ(violations[0].rfind(c.expected, 0), 0u) << violations[0];
    // The check only looks: a second look finds the same, and it leaves no error.
    EXPECT_EQ(CheckGLStateContract(hostFbo_, viewport_), violations);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ResetGLStateToDefault(hostFbo_, viewport_);
    EXPECT_TRUE(CheckGLStateContract(hostFbo_, viewport_).empty()) << "reset left something";
  }

  glDeleteFramebuffers(1, &otherFbo);
  glDeleteSamplers(1, &sampler);
  glDeleteVertexArrays(1, &vao);
  glDeleteBuffers(1, &buffer);
  glDeleteTextures(4, textures);
}

// Names climb as a process makes and frees objects; an object whose name is
// far above every other must still be counted, or a leak late in a long run
// would pass unseen.
TEST_F(ContractTest, CensusFindsObjectsWithHighNames) {
  const GLObjectCensus before = CountGLObjects();
  std::vector<GLuint> names(6000);
  glGenTextures(static_cast<GLsizei>(names.size()), names.data());
  const GLuint high = *std::max_element(names.begin(), names.end());
  ASSERT_GT(high, 4096u);
  glBindTexture(GL_TEXTURE_2D, high);
  glBindTexture(GL_TEXTURE_2D, 0);
  names.erase(std::remove(names.begin(), names.end(), high), names.end());
  glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
  EXPECT_EQ(CountGLObjects().textures, before.textures + 1);
  glDeleteTextures(1, &high);
  EXPECT_EQ(CountGLObjects(), before);
}

TEST_F(ContractTest, CensusCountsEachKindAndForgetsDeletedObjects) {
  const GLObjectCensus before = CountGLObjects();
  GLuint texture = 0, fbo = 0, rbo = 0, buffer = 0, vao = 0, sampler = 0, query = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glGenRenderbuffers(1, &rbo);
  glBindRenderbuffer(GL_RENDERBUFFER, rbo);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenSamplers(1, &sampler);
  glBindSampler(0, sampler);
  glGenQueries(1, &query);
  glBeginQuery(GL_SAMPLES_PASSED, query);
  glEndQuery(GL_SAMPLES_PASSED);
  const GLuint program = glCreateProgram();
  const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
  ResetGLStateToDefault(hostFbo_, viewport_);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  const GLObjectCensus during = CountGLObjects();
  EXPECT_EQ(during.textures, before.textures + 1);
  EXPECT_EQ(during.framebuffers, before.framebuffers + 1);
  EXPECT_EQ(during.renderbuffers, before.renderbuffers + 1);
  EXPECT_EQ(during.buffers, before.buffers + 1);
  EXPECT_EQ(during.vertexArrays, before.vertexArrays + 1);
  EXPECT_EQ(during.samplers, before.samplers + 1);
  EXPECT_EQ(during.queries, before.queries + 1);
  EXPECT_EQ(during.programs, before.programs + 1);
  EXPECT_EQ(during.shaders, before.shaders + 1);
  EXPECT_EQ(during.total(), before.total() + 9);
  EXPECT_NE(during, before) << during.ToString();

  glDeleteShader(shader);
  glDeleteProgram(program);
  glDeleteQueries(1, &query);
  glDeleteSamplers(1, &sampler);
  glDeleteVertexArrays(1, &vao);
  glDeleteBuffers(1, &buffer);
  glDeleteRenderbuffers(1, &rbo);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &texture);
  EXPECT_EQ(CountGLObjects(), before) << CountGLObjects().ToString() << " vs "
                                      << before.ToString();
}

}  // namespace
}  // namespace qor::host
