// Helpers shared by the framework's components: drawing a pass into a
// target, building a pass program and binding the analysis textures.
#pragma once

#include <string>

#include "framework/frame_record.h"
#include "framework/pass_program.h"
#include "framework/pass_scope.h"
#include "framework/target_pair.h"
#include "kit/gl_scopes.h"
#include "kit/render_target.h"
#include "kit/screen_quad.h"

namespace qor::framework {

// Draws the quad with the current program over the whole of a target.
// Inline: every field pass calls it, several times a frame.
inline void DrawInto(const HostFrame& frame, const ffglex::RenderTarget& target) {
  ScopedPass pass(PassDescription::Into(target), frame.host);
  frame.quad->Draw();
}

// Builds a program on the pass vertex stage (every pass except pre and
// state); `name` as PassProgram::Build.
bool BuildPass(qor::PassProgram& program, const char* name, const std::string& fragment);

// A pass text with one switch defined right after its #version line.
std::string WithDefine(const char* text, const char* name);

// Points the samplers of a program that runs effect code at the units of
// the effect's textures.
void AssignEffectSamplerUnits(GLuint program);

// The textures effect code reads in the pre, state and main passes; with
// `memories`, the pre and state textures too where they exist.
void BindAnalysisUnits(ffglex::ScopedTextureUnits& units, const HostFrame& frame, const PublishedTextures& published,
                       bool memories);

}  // namespace qor::framework
