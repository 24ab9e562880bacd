// Reads a framebuffer's colour back as float RGBA, for tests and benchmarks
// that look at what an effect or a pass drew.
#pragma once

#include <GL/glew.h>

#include "media/image.h"

namespace qor::host {

// The width x height picture at the framebuffer's origin (rows bottom-up),
// read through GL_READ_FRAMEBUFFER, whose binding is put back afterwards.
// An empty picture for sizes of 0 or less.
Image ReadFramebuffer(GLuint framebuffer, int width, int height);

}  // namespace qor::host
