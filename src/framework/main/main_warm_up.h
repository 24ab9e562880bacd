// Warm-up draws: each main program drawn once at the GL set-up into a
// one-pixel target of its own, with textures of the formats a frame binds on
// the units it binds, so that a driver that makes a program's code at its
// first draw makes it then and not in the first frame that switches to it.
#pragma once

#include <array>
#include <cstddef>

#include "kit/gl.h"
#include "kit/screen_quad.h"

namespace qor::framework {

// The textures a frame's main pass reads: unit and internal format. Mesa's
// llvmpipe makes a program's code per combination of the target's format
// and each bound texture's format, filtering, wrap and power-of-two size; a
// warm-up draw with any other combination makes code no frame uses.
struct WarmUpTextures {
  struct Texture {
    GLuint unit = 0;
    GLenum format = 0;
  };
  static constexpr size_t kMax = 8;
  std::array<Texture, kMax> list{};
  size_t count = 0;
  void Add(GLuint unit, GLenum format) {
    if (count < list.size()) list[count++] = Texture{unit, format};
  }
};

// Draws each non-zero program of `programs` once into an RGBA8 one-pixel
// target with `textures` bound, each made as the frame's targets are (linear
// filtering, clamp to edge) at 3 x 3, not a power of two, as frame sizes
// are not. Everything is made and freed here; the framebuffer bindings and
// viewport current on entry are put back, every other binding is scoped.
// Returns the programs drawn: all, or none when a target cannot be made.
int DrawEachOnce(const GLuint* programs, size_t count, const ffglex::ScreenQuad& quad,
                 const WarmUpTextures& textures);

}  // namespace qor::framework
