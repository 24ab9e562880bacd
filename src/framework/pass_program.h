// A pass program: a kit shader whose uniforms and textures the pass declares
// once, by name, as members of its program type. Locations are found at the
// build and samplers fixed to their units there, so a frame reads a number
// and looks nothing up.
#pragma once

#include <array>
#include <initializer_list>
#include <string>

#include "kit/shader.h"

namespace qor {

class PassProgram;

// Whether a declared name must be live in every build of the program.
enum class Presence {
  kAlways,
  // A variant's switches or the effect's code may leave it out; it must
  // still appear in the program's text.
  kIfUsed,
};

// A uniform a pass sets, declared as a member of its program:
//   PassUniform dt{*this, "dt"};
// It converts to its location, so `glUniform1f(program.dt, v)` sets it; a
// name the driver reports no location for stays at -1, which GL ignores.
class PassUniform {
 public:
  PassUniform(PassProgram& program, const char* name, Presence presence = Presence::kAlways);
  PassUniform(const PassUniform&) = delete;
  PassUniform& operator=(const PassUniform&) = delete;
  operator GLint() const { return location_; }
  const char* Name() const { return name_; }
  // For a build of a program type that reads it elsewhere (kIfUsed).
  void MayBeLeftOut() { presence_ = Presence::kIfUsed; }

 private:
  friend class PassProgram;
  const char* name_;
  Presence presence_;
  GLint location_ = -1;
};

// A texture a pass reads, declared as a member of its program by its
// sampler's name; units are handed out in the order textures are declared.
//   PassTexture fieldTex{*this, "fieldTex"};
//   units.Bind(program.fieldTex.Unit(), texture);
class PassTexture {
 public:
  PassTexture(PassProgram& program, const char* sampler, Presence presence = Presence::kAlways);
  PassTexture(const PassTexture&) = delete;
  PassTexture& operator=(const PassTexture&) = delete;
  GLuint Unit() const { return unit_; }
  const char* Name() const { return name_; }
  void MayBeLeftOut() { presence_ = Presence::kIfUsed; }

 private:
  friend class PassProgram;
  const char* name_;
  Presence presence_;
  GLuint unit_;
};

// The base of every pass program type. A pass derives its program from it
// and declares its uniforms and textures as members; the build resolves
// them all.
class PassProgram {
 public:
  static constexpr size_t kMaxUniforms = 32;
  static constexpr size_t kMaxTextures = 16;  // the fragment units GL 4.1 promises

  PassProgram() = default;
  // The members point at their program: it stays where it was made.
  PassProgram(const PassProgram&) = delete;
  PassProgram& operator=(const PassProgram&) = delete;

  // Builds from a vertex and a fragment source, finds every declared
  // uniform and points every declared sampler at its unit. `name` is the
  // program's readable name for a failure in the host's log ("debris
  // render"). Fails, naming the name, when more are declared than the
  // program takes; with the declared-name check on (tests), also when a
  // declared name is not in the program (see RequireDeclaredNamesForTests).
  bool Build(const char* name, const std::string& vertex, const std::string& fragment);
  void Release();
  bool IsReady() const { return shader_.IsReady(); }
  GLuint Id() const { return shader_.GetGLID(); }
  ffglex::Shader& Shader() { return shader_; }
  // Why the last build failed over a declared name ("" when it did not):
  // the program's and the name's.
  const std::string& DeclarationFault() const { return declarationFault_; }

 private:
  friend class PassUniform;
  friend class PassTexture;
  void Declare(PassUniform* uniform);
  void Declare(PassTexture* texture);
  // The first declared name the program lacks, or null.
  const char* MissingName(const std::string& vertex, const std::string& fragment) const;

  ffglex::Shader shader_;
  std::array<PassUniform*, kMaxUniforms> uniforms_{};
  std::array<PassTexture*, kMaxTextures> textures_{};
  size_t uniformCount_ = 0;
  size_t textureCount_ = 0;
  // The first name declared past the limits, kept for the build to report.
  const char* overflow_ = nullptr;
  std::string declarationFault_;
};

// For tests only: from now on a build fails when a declared name is not in
// its program (kAlways: no location; kIfUsed: not even in the text), and
// says which. Off, as on a user's driver, such a name keeps location -1: an
// optimiser may drop a uniform whose value cannot change the picture, and
// that must not cost the pass.
void RequireDeclaredNamesForTests(bool on);
// Builds failed over a declared name so far, for tests: a program built on
// first need falls back quietly, so a test run checks the count at its end.
// A test that makes such failures on purpose puts the count back.
size_t DeclarationFaultsForTests();
void SetDeclarationFaultsForTests(size_t count);

// A sampler uniform and the texture unit it reads.
struct SamplerUnit {
  const char* name;
  GLuint unit;
};

// Points the named samplers of a linked program at their units (those the
// program does not use are skipped).
void AssignSamplerUnits(GLuint program, std::initializer_list<SamplerUnit> samplers);

}  // namespace qor
