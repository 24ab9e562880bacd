// Records every draw call made while switched on: the fragment program text
// as it was compiled, the uniform values at the draw and the fragments it
// shaded, so a tool can list a frame's passes without knowing the framework.
// Draws are caught where the plug-in code calls GL: glDrawArrays through the
// linker's --wrap, glDrawArraysInstanced and the shader-source calls through
// GLEW's function pointers.
#pragma once

#include <GL/glew.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qorbench {

struct UniformValue {
  std::string type;  // GLSL type name: float, vec2, int, ivec2, bool, ...
  std::string name;
  std::vector<double> values;
};

struct DrawRecord {
  GLuint program = 0;
  int viewport[4] = {0, 0, 0, 0};
  int vertices = 0;
  int instances = 1;
  uint64_t samples = 0;  // fragments that passed (GL_SAMPLES_PASSED)
  // Per tile-mask program (a usampler2D named binTex read by tile quads):
  // the drawn tiles' pixels as the grid predicts them, and the mean number of
  // mask bits per drawn pixel, which is how often its piece loop runs.
  double tilePixels = -1.0;
  double maskBitsPerPixel = -1.0;
  std::vector<UniformValue> uniforms;  // non-sampler, non-array uniforms
  // Memory traffic, estimated: bytes per pixel of the bound colour targets,
  // and per sampler the texel bytes the draw can read: the share of the
  // texture's level 0 it covers, at most 16 texels per pixel shaded.
  double bytesWrittenPerPixel = 0.0;
  double bytesRead = 0.0;
};

class DrawRecorder {
 public:
  // Once, after GLEW is loaded and before the programs to record are built.
  static void Install();
  static void SetRecording(bool on);
  static std::vector<DrawRecord> TakeDraws();
  // The fragment text a program was linked with; empty when not seen.
  static std::string FragmentText(GLuint program);
  // The same for its vertex stage.
  static std::string VertexText(GLuint program);
};

}  // namespace qorbench
