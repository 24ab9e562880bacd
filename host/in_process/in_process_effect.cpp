// The in-process effect driver (see in_process_effect.h).
#include "in_process/in_process_effect.h"

#include <utility>
#include <vector>

#include "in_process/read_back.h"
#include "kit/gl_loader.h"

namespace qor::host {

InProcessEffect::InProcessEffect(std::unique_ptr<FXBase> effect, int width, int height, bool floatTarget)
    : effect_(std::move(effect)), floatTarget_(floatTarget), width_(width), height_(height) {}

InProcessEffect::~InProcessEffect() { Detach(); }

bool InProcessEffect::Attach() {
  if (fbo_ != 0 || !effect_) return false;
  // GL's entry points before the first GL call, the framebuffer's.
  if (!ffglex::LoadGLEntryPointsOnce()) return false;
  MakeFramebuffer();
  const ffgl::Viewport viewport{0, 0, static_cast<uint32_t>(width_), static_cast<uint32_t>(height_)};
  initialised_ = effect_->InitGL(&viewport) == ffgl::kSuccess;
  if (!initialised_) FreeFramebuffer();
  return initialised_;
}

void InProcessEffect::Detach() {
  if (initialised_) effect_->DeInitGL();
  initialised_ = false;
  FreeFramebuffer();
  if (input_) glDeleteTextures(1, &input_);
  input_ = 0;
}

bool InProcessEffect::ReleaseAndSetUp() {
  if (initialised_) effect_->DeInitGL();
  const ffgl::Viewport viewport{0, 0, static_cast<uint32_t>(width_), static_cast<uint32_t>(height_)};
  initialised_ = effect_->InitGL(&viewport) == ffgl::kSuccess;
  return initialised_;
}

void InProcessEffect::FreeFramebuffer() {
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (fboTexture_) glDeleteTextures(1, &fboTexture_);
  fbo_ = fboTexture_ = 0;
}

void InProcessEffect::MakeFramebuffer() {
  FreeFramebuffer();
  glGenTextures(1, &fboTexture_);
  glBindTexture(GL_TEXTURE_2D, fboTexture_);
  glTexImage2D(GL_TEXTURE_2D, 0, floatTarget_ ? GL_RGBA32F : GL_RGBA8, width_, height_, 0, GL_RGBA,
               floatTarget_ ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fboTexture_, 0);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool InProcessEffect::SetParam(const std::string& name, float value) {
  const int index = effect_->FindParamIndex(name);
  return index >= 0 && effect_->SetFloatParameter(static_cast<uint32_t>(index), value) == ffgl::kSuccess;
}

void InProcessEffect::Upload(const Image& image, bool exactFloat, int hardwareWidth, int hardwareHeight) {
  const int hw = hardwareWidth > 0 ? hardwareWidth : image.width;
  const int hh = hardwareHeight > 0 ? hardwareHeight : image.height;
  if (input_) glDeleteTextures(1, &input_);
  glGenTextures(1, &input_);
  glBindTexture(GL_TEXTURE_2D, input_);
  const float* texels = image.rgba.data();
  std::vector<float> padded;
  if (hw != image.width || hh != image.height) {
    padded.assign(static_cast<size_t>(hw) * hh * 4, 0.0f);
    for (int y = 0; y < image.height && y < hh; ++y) {
      for (int x = 0; x < image.width && x < hw; ++x) {
        for (int c = 0; c < 4; ++c) padded[(static_cast<size_t>(y) * hw + x) * 4 + c] = image.at(x, y)[c];
      }
    }
    texels = padded.data();
  }
  glTexImage2D(GL_TEXTURE_2D, 0, exactFloat ? GL_RGBA32F : GL_RGBA8, hw, hh, 0, GL_RGBA, GL_FLOAT, texels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  record_ = ffgl::TextureRecord{static_cast<uint32_t>(image.width), static_cast<uint32_t>(image.height),
                                static_cast<uint32_t>(hw), static_cast<uint32_t>(hh), input_};
}

bool InProcessEffect::Frame() { return FrameAt(0, 0, width_, height_); }

bool InProcessEffect::FrameAt(int vx, int vy, int vw, int vh) {
  ffgl::TextureRecord* inputs[1] = {&record_};
  ffgl::ProcessOpenGLStruct frame{1, inputs, fbo_};
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(vx, vy, vw, vh);
  const bool done = effect_->ProcessOpenGL(&frame) == ffgl::kSuccess;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return done;
}

bool InProcessEffect::FrameWith(const ffgl::ProcessOpenGLStruct* frame) {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, width_, height_);
  const bool done = effect_->ProcessOpenGL(frame) == ffgl::kSuccess;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return done;
}

Image InProcessEffect::Read() const { return ReadFramebuffer(fbo_, width_, height_); }

void InProcessEffect::Resize(int width, int height) {
  width_ = width;
  height_ = height;
  MakeFramebuffer();
  effect_->Resize(ffgl::Viewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
}

}  // namespace qor::host
