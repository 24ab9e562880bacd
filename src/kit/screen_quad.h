// The full-screen quad every pass draws: two triangles, position on
// attribute 0, texture coordinate on attribute 1, (0,0) at the bottom left.
#pragma once

#include "kit/gl.h"

namespace ffglex {

class ScreenQuad {
 public:
  ScreenQuad() = default;
  ~ScreenQuad() = default;  // GL objects go only through Release
  ScreenQuad(const ScreenQuad&) = delete;
  ScreenQuad& operator=(const ScreenQuad&) = delete;

  bool Initialise();
  // Draws with whatever program is current; leaves no vertex array bound.
  void Draw() const;
  void Release();
  bool IsReady() const { return vao_ != 0; }

 private:
  GLuint vao_ = 0;
  GLuint vbo_ = 0;
};

}  // namespace ffglex
