// qor_bench_memory: GPU memory one IMAG_GridSkin holds in render targets,
// read white-box in-process with motion reveal on, at 1080p and 4K.
#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "bench_support.h"
#include "demo_performer.h"
#include "image.h"
#include "kit/gl_loader.h"
#include "plugin/imag_gridskin.h"

namespace {

constexpr const char* kProgram = "qor_bench_memory";

// The effect driven as the kit's dispatcher drives it: an RGBA8 host
// framebuffer and an RGBA8 input texture, as hosts send them.
class InProcessEffect {
 public:
  InProcessEffect(int width, int height) : width_(width), height_(height) {
    glGenTextures(1, &fboTexture_);
    glBindTexture(GL_TEXTURE_2D, fboTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fboTexture_, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    const qor::host::Image picture = qor::host::RenderDemoPerformer(1.0, width, height);
    glGenTextures(1, &input_);
    glBindTexture(GL_TEXTURE_2D, input_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_FLOAT, picture.rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    record_ = ffgl::TextureRecord{static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                  static_cast<uint32_t>(width), static_cast<uint32_t>(height), input_};

    const ffgl::Viewport viewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
    ok_ = ffglex::LoadGLEntryPointsOnce() && effect_.InitGL(&viewport) == ffgl::kSuccess;
  }

  ~InProcessEffect() {
    if (ok_) effect_.DeInitGL();
    glDeleteFramebuffers(1, &fbo_);
    glDeleteTextures(1, &fboTexture_);
    glDeleteTextures(1, &input_);
  }

  bool ok() const { return ok_; }

  bool SetParameter(const char* name, float value) {
    const int index = effect_.FindParamIndex(name);
    return index >= 0 && effect_.SetFloatParameter(static_cast<uint32_t>(index), value) == ffgl::kSuccess;
  }

  bool Frame() {
    time_ += 1.0 / 60.0;
    effect_.SetTime(time_);
    ffgl::TextureRecord* inputs[1] = {&record_};
    ffgl::ProcessOpenGLStruct frame{1, inputs, fbo_};
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width_, height_);
    const bool done = effect_.ProcessOpenGL(&frame) == ffgl::kSuccess;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return done;
  }

  const IMAG_GridSkin& effect() const { return effect_; }

 private:
  IMAG_GridSkin effect_;
  int width_, height_;
  double time_ = 1.0;
  bool ok_ = false;
  GLuint fbo_ = 0, fboTexture_ = 0, input_ = 0;
  ffgl::TextureRecord record_{};
};

}  // namespace

int main() {
  qorbench::SelectHostTimeClock();
  auto context = qorbench::MakeContextOrDie(kProgram);
  struct Size {
    const char* label;
    int width, height;
  };
  const Size sizes[] = {{"1080p", 1920, 1080}, {"4K", 3840, 2160}};
  // Temporal passes make their targets over the first frames; by the fifth
  // every target of a steady frame exists.
  constexpr int kFrames = 6;
  std::printf("Render target memory of one instance (white-box RenderTargetBytes), Motion_Mode = 1, after %d frames\n",
              kFrames);
  double at1080 = -1;
  for (const Size& size : sizes) {
    InProcessEffect runner(size.width, size.height);
    if (!runner.ok() || !runner.SetParameter("Motion_Mode", 1.0f)) {
      std::fprintf(stderr, "%s: cannot set up the effect at %dx%d\n", kProgram, size.width, size.height);
      return 4;
    }
    double afterFirst = 0;
    for (int i = 0; i < kFrames; ++i) {
      if (!runner.Frame()) {
        std::fprintf(stderr, "%s: frame %d failed at %dx%d\n", kProgram, i, size.width, size.height);
        return 5;
      }
      if (i == 0) afterFirst = runner.effect().RenderTargetBytes();
    }
    glFinish();
    const double bytes = runner.effect().RenderTargetBytes();
    if (size.width == 1920) at1080 = bytes;
    std::printf("  %-6s %4dx%-4d %8.1f MB (%.1f MiB); after the first frame %.1f MB\n", size.label, size.width,
                size.height, bytes / 1e6, bytes / (1024.0 * 1024.0), afterFirst / 1e6);
  }
  std::printf("  (the host framebuffer and input texture are the host's and not counted)\n\n");
  qorbench::GoalLine(at1080 >= 0 && at1080 <= 50e6, "render target memory, 1920x1080, Motion_Mode 1",
                     qorbench::Format("%.1f MB", at1080 / 1e6), "<= 50 MB");
  return 0;
}
