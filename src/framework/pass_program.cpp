// Pass programs (see pass_program.h).
#include "framework/pass_program.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "kit/gl_scopes.h"

namespace qor {
namespace {

bool requireDeclaredNames = false;
size_t declarationFaults = 0;

// Whether `name` stands in `text` as a whole word.
bool HasWord(const std::string& text, const char* name) {
  const size_t length = std::strlen(name);
  const auto wordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const bool startsWord = at == 0 || !wordChar(text[at - 1]);
    const bool endsWord = at + length == text.size() || !wordChar(text[at + length]);
    if (startsWord && endsWord) return true;
  }
  return false;
}

}  // namespace

PassUniform::PassUniform(PassProgram& program, const char* name, Presence presence)
    : name_(name), presence_(presence) {
  program.Declare(this);
}

PassTexture::PassTexture(PassProgram& program, const char* sampler, Presence presence)
    : name_(sampler), presence_(presence), unit_(0) {
  program.Declare(this);
}

void PassProgram::Declare(PassUniform* uniform) {
  if (uniformCount_ < kMaxUniforms) {
    uniforms_[uniformCount_++] = uniform;
  } else if (overflow_ == nullptr) {
    overflow_ = uniform->name_;
  }
}

void PassProgram::Declare(PassTexture* texture) {
  if (textureCount_ < kMaxTextures) {
    texture->unit_ = static_cast<GLuint>(textureCount_);
    textures_[textureCount_++] = texture;
  } else if (overflow_ == nullptr) {
    overflow_ = texture->name_;
  }
}

bool PassProgram::Build(const char* name, const std::string& vertex, const std::string& fragment) {
  for (size_t i = 0; i < uniformCount_; ++i) uniforms_[i]->location_ = -1;
  declarationFault_.clear();
  if (overflow_ != nullptr) {
    // Dropping the name would leave its pass setting nothing, unseen.
    declarationFault_ = std::string(name) + ": \"" + overflow_ + "\" is one name more than a pass program takes (" +
                        std::to_string(kMaxUniforms) + " uniforms, " + std::to_string(kMaxTextures) + " textures)";
    std::fprintf(stderr, "%s\n", declarationFault_.c_str());
    ++declarationFaults;
    return false;
  }
  if (!shader_.Compile(name, vertex, fragment)) return false;
  for (size_t i = 0; i < uniformCount_; ++i) uniforms_[i]->location_ = shader_.FindUniform(uniforms_[i]->name_);
  if (requireDeclaredNames) {
    if (const char* missing = MissingName(vertex, fragment)) {
      Release();
      declarationFault_ = std::string(name) + ": \"" + missing + "\" is declared by its pass but not in the program";
      std::fprintf(stderr, "%s\n", declarationFault_.c_str());
      ++declarationFaults;
      return false;
    }
  }
  const GLuint program = shader_.GetGLID();
  ffglex::ScopedShaderBinding binding(program);
  for (size_t i = 0; i < textureCount_; ++i) {
    const GLint location = glGetUniformLocation(program, textures_[i]->name_);
    if (location >= 0) glUniform1i(location, static_cast<GLint>(textures_[i]->unit_));
  }
  return true;
}

const char* PassProgram::MissingName(const std::string& vertex, const std::string& fragment) const {
  const GLuint program = shader_.GetGLID();
  const auto missing = [&](const char* name, Presence presence) {
    if (glGetUniformLocation(program, name) >= 0) return false;
    return presence == Presence::kAlways || !(HasWord(fragment, name) || HasWord(vertex, name));
  };
  for (size_t i = 0; i < uniformCount_; ++i) {
    if (missing(uniforms_[i]->name_, uniforms_[i]->presence_)) return uniforms_[i]->name_;
  }
  for (size_t i = 0; i < textureCount_; ++i) {
    if (missing(textures_[i]->name_, textures_[i]->presence_)) return textures_[i]->name_;
  }
  return nullptr;
}

void PassProgram::Release() {
  shader_.FreeGLResources();
  for (size_t i = 0; i < uniformCount_; ++i) uniforms_[i]->location_ = -1;
  declarationFault_.clear();
}

void RequireDeclaredNamesForTests(bool on) { requireDeclaredNames = on; }
size_t DeclarationFaultsForTests() { return declarationFaults; }
void SetDeclarationFaultsForTests(size_t count) { declarationFaults = count; }

void AssignSamplerUnits(GLuint program, std::initializer_list<SamplerUnit> samplers) {
  if (program == 0 || samplers.size() == 0) return;
  ffglex::ScopedShaderBinding binding(program);
  for (const SamplerUnit& sampler : samplers) {
    const GLint location = glGetUniformLocation(program, sampler.name);
    if (location >= 0) glUniform1i(location, static_cast<GLint>(sampler.unit));
  }
}

}  // namespace qor
