// Helpers shared by the framework's components: the ping-pong pair, drawing
// into a target, building a pass program and binding the analysis textures.
#pragma once

#include <initializer_list>
#include <string>

#include "framework/frame_inputs.h"
#include "framework/pass_program.h"
#include "kit/gl_scopes.h"
#include "kit/render_target.h"
#include "kit/screen_quad.h"

namespace qor::framework {

// A pair of targets used ping-pong: `current` holds the newest result.
struct TargetPair {
  ffglex::RenderTarget target[2];
  int current = 0;
  const ffglex::RenderTarget& Current() const { return target[current]; }
  ffglex::RenderTarget& Other() { return target[1 - current]; }
  void Flip() { current = 1 - current; }
  void Release() {
    target[0].Release();
    target[1].Release();
  }
  bool Exists() const { return target[0].HasFramebuffer() && target[1].HasFramebuffer(); }
  double MemoryBytes() const { return target[0].MemoryBytes() + target[1].MemoryBytes(); }
};

// Draws the quad with the current program into a target, covering it.
// Inline: every field pass calls it, several times a frame.
inline void DrawInto(const FrameInputs& in, const ffglex::RenderTarget& target) {
  ffglex::ScopedFBOBinding binding(target.GetFBOHandle(), in.hostDrawFbo, in.hostReadFbo);
  glViewport(0, 0, target.GetWidth(), target.GetHeight());
  in.quad->Draw();
}

// Builds a program on the pass vertex stage (every pass except pre and state).
bool BuildPass(qor::PassProgram& program, const std::string& fragment, std::initializer_list<const char*> uniforms);

// A pass text with one switch defined right after its #version line.
std::string WithDefine(const char* text, const char* name);

// Binds the target and clears it to transparent black; false without a
// framebuffer.
bool ClearTarget(const ffglex::RenderTarget& target);

// Sampler units never change, so they are set once per build of a program
// that runs effect code.
void AssignEffectSamplerUnits(GLuint program);

// The analysis textures effect code reads in the pre, state and main passes;
// the pre and state textures are bound when not 0.
void BindAnalysisUnits(ffglex::ScopedTextureUnits& units, const FrameInputs& in, GLuint preTexture,
                       GLuint stateTexture);

}  // namespace qor::framework
