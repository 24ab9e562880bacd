// Warm-up draws of the main programs (see main_warm_up.h).
#include "framework/main/main_warm_up.h"

#include "framework/pass_scope.h"
#include "kit/gl_scopes.h"
#include "kit/render_target.h"

namespace qor::framework {

int DrawEachOnce(const GLuint* programs, size_t count, const ffglex::ScreenQuad& quad,
                 const WarmUpTextures& textures) {
  if (programs == nullptr || count == 0 || !quad.IsReady()) return 0;
  ffglex::RenderTarget pixel;
  std::array<ffglex::RenderTarget, WarmUpTextures::kMax> sources;
  bool made = pixel.Create(1, 1, GL_RGBA8);
  for (size_t i = 0; made && i < textures.count; ++i) made = sources[i].Create(3, 3, textures.list[i].format);
  int drawn = 0;
  if (made) {
    const HostBindings restore = HostBindings::Current();
    ScopedPass pass(PassDescription::Into(pixel), restore);
    ffglex::ScopedTextureUnits units;
    for (size_t i = 0; i < textures.count; ++i) units.Bind(textures.list[i].unit, sources[i].GetTextureHandle());
    for (size_t p = 0; p < count; ++p) {
      if (programs[p] == 0) continue;
      ffglex::ScopedShaderBinding program(programs[p]);
      quad.Draw();
      ++drawn;
    }
  }
  pixel.Release();
  for (ffglex::RenderTarget& t : sources) t.Release();
  return drawn;
}

}  // namespace qor::framework
