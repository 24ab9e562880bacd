// Framebuffer read-back (see read_back.h).
#include "in_process/read_back.h"

namespace qor::host {

Image ReadFramebuffer(GLuint framebuffer, int width, int height) {
  Image image(width, height);
  if (image.empty()) return image;
  GLint previous = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, image.rgba.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
  return image;
}

}  // namespace qor::host
