// Full-screen quad (see screen_quad.h).
#include "kit/screen_quad.h"

#include "kit/gl_scopes.h"

namespace ffglex {

bool ScreenQuad::Initialise() {
  Release();
  // x, y, z, w, u, v per vertex.
  static const float kVertices[] = {
      -1.f, -1.f, 0.f, 1.f, 0.f, 0.f,  1.f, -1.f, 0.f, 1.f, 1.f, 0.f,  1.f, 1.f, 0.f, 1.f, 1.f, 1.f,
      -1.f, -1.f, 0.f, 1.f, 0.f, 0.f,  1.f, 1.f,  0.f, 1.f, 1.f, 1.f,  -1.f, 1.f, 0.f, 1.f, 0.f, 1.f,
  };
  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  if (vao_ == 0 || vbo_ == 0) {
    Release();
    return false;
  }
  ScopedVAOBinding vaoBinding(vao_);
  ScopedBufferBinding vboBinding(GL_ARRAY_BUFFER, vbo_);
  glBufferData(GL_ARRAY_BUFFER, sizeof(kVertices), kVertices, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                        reinterpret_cast<const void*>(4 * sizeof(float)));
  return true;
}

void ScreenQuad::Draw() const {
  if (vao_ == 0) return;
  ScopedVAOBinding vaoBinding(vao_);
  glDrawArrays(GL_TRIANGLES, 0, 6);
}

void ScreenQuad::Release() {
  if (vbo_ != 0) glDeleteBuffers(1, &vbo_);
  if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
  vbo_ = 0;
  vao_ = 0;
}

}  // namespace ffglex
