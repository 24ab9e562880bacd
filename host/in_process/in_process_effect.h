// One effect object driven in-process, white-box, the way the kit's
// dispatcher drives it, with a framebuffer of its own playing the host's:
// the one frame driver that the GL tests and the benchmarks share.
#pragma once

#include <GL/glew.h>

#include <memory>
#include <string>

#include "framework/fx_base.h"
#include "kit/ffgl_abi.h"
#include "media/image.h"

namespace qor::host {

// Works on whichever GL context is current when it is attached, so it can
// live on a second context, or be released on one and set up on another.
class InProcessEffect {
 public:
  // Nothing touches GL until Attach. The framebuffer is RGBA32F, or RGBA8
  // as hosts usually send it.
  InProcessEffect(std::unique_ptr<FXBase> effect, int width, int height, bool floatTarget = true);
  virtual ~InProcessEffect();
  InProcessEffect(const InProcessEffect&) = delete;
  InProcessEffect& operator=(const InProcessEffect&) = delete;

  // Makes the framebuffer on the current context and runs the effect's GL
  // set-up (instantiation); Detach undoes both and frees the input texture.
  bool Attach();
  void Detach();
  // GL release and set-up again, framebuffer and input kept.
  bool ReleaseAndSetUp();

  bool ok() const { return initialised_; }
  FXBase& effect() { return *effect_; }
  const FXBase& effect() const { return *effect_; }

  bool SetParam(const std::string& name, float value);
  void SetTime(double seconds) { effect_->SetTime(seconds); }
  void SetBeat(float bpm, float phase) { effect_->SetBeatInfo(bpm, phase); }
  // Input texture: RGBA32F when exact values matter, else RGBA8 as hosts
  // send it; a hardware size larger than the picture pads it with
  // transparent texels. Each upload makes a new texture.
  void Upload(const Image& image, bool exactFloat = true, int hardwareWidth = 0, int hardwareHeight = 0);
  // One frame into the framebuffer at the given GL viewport (default: all).
  bool Frame();
  bool FrameAt(int vx, int vy, int vw, int vh);
  // The frame description a host would send, for bad-input cases.
  bool FrameWith(const ffgl::ProcessOpenGLStruct* frame);
  Image Read() const;
  // Re-makes the framebuffer and tells the effect (host resize).
  void Resize(int width, int height);

  GLuint framebuffer() const { return fbo_; }
  GLuint inputTexture() const { return input_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  void MakeFramebuffer();
  void FreeFramebuffer();
  std::unique_ptr<FXBase> effect_;
  bool initialised_ = false;
  bool floatTarget_ = true;
  int width_ = 0, height_ = 0;
  GLuint fbo_ = 0, fboTexture_ = 0, input_ = 0;
  ffgl::TextureRecord record_{};
};

}  // namespace qor::host
