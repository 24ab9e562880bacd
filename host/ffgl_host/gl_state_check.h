// Inspecting the GL state a plug-in hands back: the context contract every
// FFGL call must honour, a reset to the default state, and a census of GL
// objects for leak checks. All need a current GL context.
#pragma once

#include <GL/glew.h>

#include <string>
#include <vector>

#include "kit/ffgl_abi.h"

namespace qor::host {

// Everything the contract requires on return from instantiation, frames and
// de-instantiation: no program, texture unit 0 active, no texture on any
// target of any unit, no sampler object, no array/element/uniform/pixel-pack/
// pixel-unpack (nor copy, indirect, texture or transform-feedback) buffer, no
// vertex array, blend/depth/stencil/scissor/cull off, all colour channels
// writable, the expected draw and read framebuffers and the viewport.
// Returns one line per violation, empty when the state is as it should be.
// Each line starts with a stable key ("program:", "active_texture:",
// "texture:", "sampler:", "buffer:", "vertex_array:", "capability:",
// "color_mask:", "draw_framebuffer:", "read_framebuffer:", "viewport:") so
// tests can match the kind of fault. The active unit is restored after the
// scan; no GL error is left behind.
std::vector<std::string> CheckGLStateContract(GLuint expectedFramebuffer,
                                              const ffgl::Viewport& expectedViewport);

// Puts every piece of state CheckGLStateContract looks at back to its
// default, with the given framebuffer bound for draw and read and the given
// viewport; the host uses it after a violation so one faulty call is reported
// once, not on every later call.
void ResetGLStateToDefault(GLuint framebuffer, const ffgl::Viewport& viewport);

// How many GL names currently name an object of each kind: names 1..upTo
// when upTo is given, else every name up to the next one the GL would hand
// out and on past the last object found by a wide margin, so an object with
// a high name is never missed. Some kinds only become objects once bound,
// which is fine for comparing a census before and after a set of calls.
struct GLObjectCensus {
  int textures = 0;
  int framebuffers = 0;
  int renderbuffers = 0;
  int buffers = 0;
  int vertexArrays = 0;
  int programs = 0;
  int shaders = 0;
  int queries = 0;
  int samplers = 0;

  bool operator==(const GLObjectCensus& other) const;
  bool operator!=(const GLObjectCensus& other) const { return !(*this == other); }
  int total() const;
  // E.g. "textures 3, framebuffers 1, ..." for failure messages.
  std::string ToString() const;
};

GLObjectCensus CountGLObjects(GLuint upTo = 0);

}  // namespace qor::host
