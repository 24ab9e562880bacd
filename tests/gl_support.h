// Support for GL tests: one headless context per test process, the built
// plug-in module loaded once, and a runner that drives an in-process effect
// (white-box probes) the way the kit's dispatcher does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ffgl_host/gl_context.h"
#include "ffgl_host/host.h"
#include "ffgl_host/plugin_module.h"
#include "framework/fx_base.h"
#include "media/image.h"
#include "probe_effect.h"
#include "render/demo_performer.h"

namespace qortest {

// Made on first use and kept current for the life of the process.
qor::host::HeadlessGLContext& Context();
// The built Qor_GridSkin module, loaded once per process.
qor::host::PluginModule& Module();
// Finishes the GL work, unloads the module and destroys the context; run
// after the last test, before the process exits (a later Context() or
// Module() would make them again).
void ReleaseGL();

// Float texels a probe program reads: `channels` (1 or 2) floats a texel.
struct ProbeInput {
  const float* texels = nullptr;
  int channels = 1;
  int width = 0, height = 0;
};
// Draws a complete fragment text over a width x height RGBA32F target, its
// input bound on unit 0 to the sampler `sampler` (read it with texelFetch),
// and reads the target back into `rgba`. Everything it makes it releases;
// false when the program does not build or GL reports an error.
bool RunProbeProgram(const char* name, const std::string& fragment, const char* sampler, const ProbeInput& input,
                     int width, int height, std::vector<float>* rgba);

// A premultiplied picture filled by a function of the pixel centre's uv.
template <typename Fn>
qor::host::Image MakeImage(int w, int h, Fn rgbaAt) {
  qor::host::Image img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float* p = img.at(x, y);
      rgbaAt((x + 0.5f) / w, (y + 0.5f) / h, p);
    }
  }
  return img;
}

// Drives one effect object directly: instantiation (defaults, GL set-up),
// frames into an owned framebuffer, GL release.
class EffectRunner {
 public:
  EffectRunner(std::unique_ptr<FXBase> effect, int width, int height, bool floatTarget = true);
  explicit EffectRunner(const ProbeOptions& options, int width = 64, int height = 36, bool floatTarget = true);
  ~EffectRunner();

  bool ok() const { return initialised_; }
  FXBase& effect() { return *effect_; }

  bool SetParam(const std::string& name, float value);
  void SetTime(double seconds) { effect_->SetTime(seconds); }
  void SetBeat(float bpm, float phase) { effect_->SetBeatInfo(bpm, phase); }
  // Input texture: RGBA32F when exact values matter, else RGBA8 as hosts send.
  void Upload(const qor::host::Image& image, bool exactFloat = true, int hardwareWidth = 0, int hardwareHeight = 0);
  // One frame into the framebuffer at the given GL viewport (default: all).
  bool Frame();
  bool FrameAt(int vx, int vy, int vw, int vh);
  // The frame description a host would send, for bad-input cases.
  bool FrameWith(const ffgl::ProcessOpenGLStruct* frame);
  qor::host::Image Read();
  // Re-makes the framebuffer and tells the effect (host resize).
  void Resize(int width, int height);
  // GL release and set-up again on the current context.
  bool ReleaseAndSetUp();
  GLuint framebuffer() const { return fbo_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  void MakeFramebuffer();
  std::unique_ptr<FXBase> effect_;
  bool initialised_ = false;
  bool floatTarget_ = true;
  int width_ = 0, height_ = 0;
  GLuint fbo_ = 0, fboTexture_ = 0, input_ = 0;
  ffgl::TextureRecord record_{};
};

// Parses text as a shader of the given stage ("frag", "vert") with
// glslangValidator; empty on success, else its messages. Returns "missing"
// when the tool is not installed.
std::string ValidateWithGlslang(const std::string& text, const char* stage = "frag");

}  // namespace qortest
