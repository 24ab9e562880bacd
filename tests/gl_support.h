// Support for GL tests: one headless context per test process, the built
// plug-in module loaded once, and the shared in-process driver (white-box
// probes) on that context.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ffgl_host/gl_context.h"
#include "ffgl_host/host.h"
#include "ffgl_host/plugin_module.h"
#include "framework/fx_base.h"
#include "in_process/in_process_effect.h"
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

// The shared in-process driver on the process's test context: set up at
// construction (a failed set-up shows in ok()), released at destruction.
class EffectRunner : public qor::host::InProcessEffect {
 public:
  EffectRunner(std::unique_ptr<FXBase> effect, int width, int height, bool floatTarget = true);
  explicit EffectRunner(const ProbeOptions& options, int width = 64, int height = 36, bool floatTarget = true);
};

// Parses text as a shader of the given stage ("frag", "vert") with
// glslangValidator; empty on success, else its messages. Returns "missing"
// when the tool is not installed.
std::string ValidateWithGlslang(const std::string& text, const char* stage = "frag");

}  // namespace qortest
