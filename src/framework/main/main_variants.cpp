// Main program variants: texts, builds and the per-frame choice.
#include "framework/main/main_variants.h"

#include "framework/pass_common.h"
#include "kit/gl_scopes.h"

namespace qor::framework {

MainExtras LookUpMainExtras(GLuint program) {
  AssignEffectSamplerUnits(program);
  MainExtras at;
  at.maxUV = glGetUniformLocation(program, "maxUV");
  at.fieldTexel = glGetUniformLocation(program, "fieldTexel");
  at.beatClock = glGetUniformLocation(program, "beatClock");
  at.resolution = glGetUniformLocation(program, "resolution");
  at.fxInertiaPre = glGetUniformLocation(program, "fxInertiaPre");
  at.preTexel = glGetUniformLocation(program, "preTexel");
  at.stateTexel = glGetUniformLocation(program, "stateTexel");
  at.stateDt = glGetUniformLocation(program, "stateDt");
  at.echoAge = glGetUniformLocation(program, "echoAge");
  at.echoCount = glGetUniformLocation(program, "echoCount");
  return at;
}

unsigned MainSkipsFor(const MainSkipValues& values, unsigned available) {
  unsigned skips = 0;
  // The same tests as the program's own: vol3D returns at or below 0.001,
  // the wrapper displaces only above 0 (a NaN fails both, as in GLSL).
  if (values.volume3D <= 0.001f) skips |= qor::assembly::kSkipRelighting;
  if (!(values.inertia > 0.0f)) skips |= qor::assembly::kSkipInertia;
  return skips & available;
}

void MainProgramVariants::Prepare(const std::string& mainText, unsigned available) {
  available_ = available & qor::assembly::kMainSkipAll;
  for (unsigned skips = 1; skips < variants_.size(); ++skips) {
    variants_[skips].text =
        (skips & ~available_) == 0 ? qor::assembly::MainProgramVariantText(mainText, skips) : std::string();
  }
}

void MainProgramVariants::AdoptFullProgram(GLuint program) {
  fullProgram_ = program;
  variants_[0].extras = LookUpMainExtras(program);
}

void MainProgramVariants::Build(const EffectLink& effect) {
  // Readable names by skip set, for a failure in the host's log.
  static const char* const kNames[] = {"main", "main without relighting", "main without inertia",
                                       "main without relighting or inertia"};
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == qor::assembly::kMainSkipAll + 1, "one name per skip set");
  for (unsigned skips = 1; skips < variants_.size(); ++skips) {
    Variant& v = variants_[skips];
    // Without a variant its frames run the full program.
    v.shader.SetOptional(true);
    if (v.text.empty() || !v.shader.Compile(kNames[skips], effect.VertexShader(), effect.FragmentSource(v.text)))
      continue;
    effect.ResolveStandardLocations(v.shader.GetGLID(), v.locations);
    v.extras = LookUpMainExtras(v.shader.GetGLID());
  }
}

void MainProgramVariants::WarmUp(const ffglex::ScreenQuad& quad, const WarmUpTextures& textures,
                                 const EffectLink& effect, const StandardLocations& full) {
  std::array<GLuint, qor::assembly::kMainSkipAll + 1> programs{};
  programs[0] = fullProgram_;
  for (unsigned skips = 1; skips < variants_.size(); ++skips) programs[skips] = variants_[skips].shader.GetGLID();
  for (unsigned skips = 0; skips < variants_.size(); ++skips) {
    if (programs[skips] == 0) continue;
    ffglex::ScopedShaderBinding program(programs[skips]);
    effect.SendStandardUniforms(skips == 0 ? full : variants_[skips].locations, 1.0f, 1.0f);
    // The warm-up's textures are 3 x 3 and wholly read.
    const MainExtras& at = variants_[skips].extras;
    glUniform2f(at.maxUV, 1.0f, 1.0f);
    glUniform2f(at.fieldTexel, 1.0f / 3.0f, 1.0f / 3.0f);
  }
  if (DrawEachOnce(programs.data(), programs.size(), quad, textures) == 0) return;
  for (unsigned skips = 0; skips < variants_.size(); ++skips) {
    if (programs[skips] != 0) ++variants_[skips].warmUpDraws;
  }
}

void MainProgramVariants::Release() {
  for (Variant& v : variants_) {
    v.shader.FreeGLResources();
    v.locations = StandardLocations();
    v.extras = MainExtras();
    v.warmUpDraws = 0;
  }
  fullProgram_ = 0;
  chosen_ = 0;
}

const MainProgramVariants::StandardLocations* MainProgramVariants::Choose(const MainSkipValues& values) {
  chosen_ = allowed_ ? MainSkipsFor(values, available_) : 0;
  if (!variants_[chosen_].shader.IsReady()) chosen_ = 0;
  return chosen_ != 0 ? &variants_[chosen_].locations : nullptr;
}

const std::string& MainProgramVariants::Text(unsigned skips) const {
  static const std::string kNone;
  return skips > 0 && skips < variants_.size() ? variants_[skips].text : kNone;
}

}  // namespace qor::framework
