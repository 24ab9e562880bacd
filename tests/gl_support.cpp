// GL test support (see gl_support.h).
#include "gl_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "framework/pass_program.h"
#include "in_process/read_back.h"
#include "kit/gl_loader.h"
#include "kit/gl_scopes.h"
#include "kit/render_target.h"
#include "kit/screen_quad.h"
#include "shader_sources.h"

namespace qortest {

namespace {

// Owned here rather than by function statics: a static destructor runs from
// the exit handlers, after the driver's own lazily made statics are gone,
// while the driver may still be compiling the last frame's shaders on its
// threads (seen with zink over lavapipe: a crash or a hang at exit).
std::unique_ptr<qor::host::HeadlessGLContext>& ContextSlot() {
  static std::unique_ptr<qor::host::HeadlessGLContext> context;
  return context;
}
std::unique_ptr<qor::host::PluginModule>& ModuleSlot() {
  static std::unique_ptr<qor::host::PluginModule> module;
  return module;
}

// Finishes the GL work and lets go of the module and the context while the
// test program is still running, after the last test. Every pass program
// built in the tests must have each name its pass declares, including those
// built on first need whose failure a fallback would hide.
class ReleaseGLAfterTheLastTest : public ::testing::Environment {
 public:
  void SetUp() override { qor::RequireDeclaredNamesForTests(true); }
  void TearDown() override {
    ReleaseGL();
    EXPECT_EQ(qor::DeclarationFaultsForTests(), 0u)
        << "a pass program lacked a name its pass declares; its build named it on standard error";
  }
};
// Registered before main runs; gtest owns and deletes it.
::testing::Environment* const kReleaseGL = ::testing::AddGlobalTestEnvironment(new ReleaseGLAfterTheLastTest);

}  // namespace

qor::host::HeadlessGLContext& Context() {
  auto& context = ContextSlot();
  if (!context) {
    std::string error;
    context = qor::host::HeadlessGLContext::Create(&error);
    if (!context) {
      std::fprintf(stderr, "no headless GL context: %s\n", error.c_str());
      std::abort();
    }
  }
  context->MakeCurrent();
  return *context;
}

qor::host::PluginModule& Module() {
  auto& module = ModuleSlot();
  if (!module) {
    Context();
    std::string error;
    module = qor::host::PluginModule::Load(QOR_PLUGIN_PATH, &error);
    if (!module) {
      std::fprintf(stderr, "cannot load %s: %s\n", QOR_PLUGIN_PATH, error.c_str());
      std::abort();
    }
  }
  return *module;
}

void ReleaseGL() {
  auto& context = ContextSlot();
  if (!context) return;
  context->MakeCurrent();
  glFinish();
  ModuleSlot().reset();  // unloads the plug-in with its context still current
  context.reset();
}

EffectRunner::EffectRunner(const ProbeOptions& options, int width, int height, bool floatTarget)
    : EffectRunner(std::make_unique<ProbeEffect>(options), width, height, floatTarget) {}

EffectRunner::EffectRunner(std::unique_ptr<FXBase> effect, int width, int height, bool floatTarget)
    : InProcessEffect(std::move(effect), width, height, floatTarget) {
  Context();
  Attach();
}

std::string ValidateWithGlslang(const std::string& fragmentText, const char* stage) {
  if (std::system("command -v glslangValidator >/dev/null 2>&1") != 0) return "missing";
  char path[] = "/tmp/qor_glslang_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "cannot make a temporary file";
  close(fd);
  const std::string file = std::string(path) + "." + stage;
  {
    std::ofstream out(file);
    out << fragmentText;
  }
  const std::string command = std::string("glslangValidator -S ") + stage + " \"" + file + "\" 2>&1";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 512> buffer{};
    while (fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr) output += buffer.data();
    const int status = pclose(pipe);
    std::remove(file.c_str());
    std::remove(path);
    return status == 0 ? std::string() : output;
  }
  std::remove(path);
  return "cannot run glslangValidator";
}

bool RunProbeProgram(const char* name, const std::string& fragment, const char* sampler, const ProbeInput& input,
                     int width, int height, std::vector<float>* rgba) {
  if (input.channels < 1 || input.channels > 2 || width <= 0 || height <= 0) return false;
  // Errors left by earlier calls are not this probe's.
  while (glGetError() != GL_NO_ERROR) continue;
  struct ProbeProgram : qor::PassProgram {
    explicit ProbeProgram(const char* samplerName) : sampled(*this, samplerName) {}
    qor::PassTexture sampled;
  } program(sampler);
  ffglex::ScreenQuad quad;
  ffglex::RenderTarget target;
  bool ok = program.Build(name, qor::shaders::kPassVertex, fragment) && quad.Initialise() &&
            target.Create(width, height, GL_RGBA32F);
  GLuint source = 0;
  if (ok) {
    const bool two = input.channels == 2;
    glGenTextures(1, &source);
    {
      ffglex::Scoped2DTextureBinding bound(source);
      glTexImage2D(GL_TEXTURE_2D, 0, two ? GL_RG32F : GL_R32F, input.width, input.height, 0, two ? GL_RG : GL_RED,
                   GL_FLOAT, input.texels);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    }
    ffglex::ScopedFBOBinding framebuffer(target.GetFBOHandle());
    ffglex::ScopedViewport viewport;
    ffglex::ScopedShaderBinding current(program.Id());
    ffglex::ScopedTextureUnits units;
    units.Bind(program.sampled.Unit(), source);
    glViewport(0, 0, width, height);
    quad.Draw();
    *rgba = qor::host::ReadFramebuffer(target.GetFBOHandle(), width, height).rgba;
  }
  if (source != 0) glDeleteTextures(1, &source);
  target.Release();
  quad.Release();
  program.Release();
  return ok && glGetError() == GL_NO_ERROR;
}

}  // namespace qortest
