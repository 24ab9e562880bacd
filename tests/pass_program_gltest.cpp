// Pass programs declare their uniforms and textures by name: a name the
// program lacks, or one more than a program takes, fails the build in tests
// and says which; on a user's driver a lacking name only goes unset.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/pass_program.h"
#include "gl_support.h"
#include "shader_sources.h"

namespace {

// A pass that reads one texture and two values.
const char* kTwoValues = R"(#version 410 core
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
uniform float gain;
uniform vec2 offset;
uniform float unread;  // declared, never read: no location
void main()
{
    fragColor = texture(src, uv + offset) * gain;
}
)";

// Sets the declared-name check; leaves it and the count of failed builds
// as the test environment had them (these failures are made on purpose).
struct DeclaredNamesCheck {
  explicit DeclaredNamesCheck(bool on) { qor::RequireDeclaredNamesForTests(on); }
  ~DeclaredNamesCheck() {
    qor::RequireDeclaredNamesForTests(true);
    qor::SetDeclarationFaultsForTests(faultsBefore);
  }
  const size_t faultsBefore = qor::DeclarationFaultsForTests();
};

struct Declared {
  const char* uniform;
  const char* texture;
  qor::Presence presence;
};

struct TwoValuesProgram : qor::PassProgram {
  explicit TwoValuesProgram(const Declared& d)
      : gain(*this, "gain"), offset(*this, d.uniform, d.presence), src(*this, d.texture) {}
  qor::PassUniform gain, offset;
  qor::PassTexture src;
};

}  // namespace

TEST(PassProgram, ANameTheProgramLacksFailsTheBuildAndIsNamed) {
  qortest::Context();
  const struct {
    const char* what;
    Declared declared;
    const char* named;  // null: the build succeeds
  } cases[] = {
      {"every name live", {"offset", "src", qor::Presence::kAlways}, nullptr},
      {"a misspelt uniform", {"ofset", "src", qor::Presence::kAlways}, "ofset"},
      {"a misspelt texture", {"offset", "srcTex", qor::Presence::kAlways}, "srcTex"},
      {"a uniform the optimiser dropped", {"unread", "src", qor::Presence::kAlways}, "unread"},
      {"a dropped uniform a variant may leave out", {"unread", "src", qor::Presence::kIfUsed}, nullptr},
      {"a misspelt name a variant may leave out", {"unred", "src", qor::Presence::kIfUsed}, "unred"},
  };
  DeclaredNamesCheck on(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TwoValuesProgram program(c.declared);
    const size_t faultsBefore = qor::DeclarationFaultsForTests();
    testing::internal::CaptureStderr();
    const bool built = program.Build("two values", qor::shaders::kPassVertex, kTwoValues);
    const std::string err = testing::internal::GetCapturedStderr();
    // The run's count of failed builds goes up by this one build alone.
    EXPECT_EQ(qor::DeclarationFaultsForTests() - faultsBefore, c.named == nullptr ? 0u : 1u);
    if (c.named == nullptr) {
      EXPECT_TRUE(built);
      EXPECT_EQ(program.DeclarationFault(), "");
      EXPECT_GE(program.gain, 0);
    } else {
      EXPECT_FALSE(built);
      EXPECT_FALSE(program.IsReady()) << "a failed build leaves no program behind";
      const std::string quoted = std::string("\"") + c.named + "\"";
      EXPECT_NE(program.DeclarationFault().find(quoted), std::string::npos) << program.DeclarationFault();
      EXPECT_EQ(program.DeclarationFault().rfind("two values: ", 0), 0u) << program.DeclarationFault();
      EXPECT_NE(err.find(quoted), std::string::npos) << err;
    }
    program.Release();
  }
}

// On a user's driver an optimiser may drop a uniform whose value cannot
// change the picture: the pass keeps its program and the name goes unset.
TEST(PassProgram, WithoutTheTestCheckALackingNameOnlyGoesUnset) {
  qortest::Context();
  DeclaredNamesCheck off(false);
  TwoValuesProgram program({"unread", "src", qor::Presence::kAlways});
  ASSERT_TRUE(program.Build("two values", qor::shaders::kPassVertex, kTwoValues));
  EXPECT_EQ(program.offset, -1);
  EXPECT_GE(program.gain, 0);
  EXPECT_EQ(program.DeclarationFault(), "");
  program.Release();
}

// A pass that declares more than a program takes would lose the names past
// the limit without a word; the build fails and names the first of them,
// with or without the test check.
TEST(PassProgram, OneNameMoreThanAProgramTakesFailsTheBuildAndIsNamed) {
  qortest::Context();
  struct Many : qor::PassProgram {
    Many(size_t uniforms, size_t textures) {
      names.reserve(uniforms + textures);
      for (size_t i = 0; i < uniforms; ++i) {
        names.push_back("u" + std::to_string(i));
        declaredUniforms.push_back(std::make_unique<qor::PassUniform>(*this, names.back().c_str()));
      }
      for (size_t i = 0; i < textures; ++i) {
        names.push_back("t" + std::to_string(i));
        declaredTextures.push_back(std::make_unique<qor::PassTexture>(*this, names.back().c_str()));
      }
    }
    std::vector<std::string> names;
    std::vector<std::unique_ptr<qor::PassUniform>> declaredUniforms;
    std::vector<std::unique_ptr<qor::PassTexture>> declaredTextures;
  };
  constexpr size_t kUniforms = qor::PassProgram::kMaxUniforms, kTextures = qor::PassProgram::kMaxTextures;
  const struct {
    size_t uniforms, textures;
    const char* named;
  } cases[] = {
      {kUniforms + 1, 0, "u32"},
      {0, kTextures + 1, "t16"},
  };
  static_assert(kUniforms == 32 && kTextures == 16, "the names below are the first past the limits");
  for (bool check : {true, false}) {
    DeclaredNamesCheck setting(check);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.named);
      Many program(c.uniforms, c.textures);
      testing::internal::CaptureStderr();
      EXPECT_FALSE(program.Build("many", qor::shaders::kPassVertex, kTwoValues));
      const std::string err = testing::internal::GetCapturedStderr();
      const std::string quoted = std::string("\"") + c.named + "\"";
      EXPECT_NE(program.DeclarationFault().find(quoted), std::string::npos) << program.DeclarationFault();
      EXPECT_NE(err.find(quoted), std::string::npos) << err;
      EXPECT_FALSE(program.IsReady());
    }
  }
}
