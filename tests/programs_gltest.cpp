// Every program the plug-in builds: compiled on llvmpipe, parsed by
// glslangValidator, failures reported as one line, and the safe-math
// wrappers' values read back from a float framebuffer.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/debris/debris_programs.h"
#include "framework/debris/material_table.h"
#include "gl_support.h"
#include "kit/shader.h"
#include "plugin/imag_gridskin.h"
#include "shader_sources.h"

using qortest::EffectRunner;

namespace {

// Effect-memory probe: uses pre, state and history so every optional
// program is built too.
const char* kMemoryProbe = R"(// no generic inertia here
vec4 fxPre(vec2 uv) { return vec4(uv, 0.25, 1.0); }
vec4 fxState(vec2 uv) { return stateAt(uv) * 0.5 + vec4(float(stateIter), 0.0, 0.0, 1.0); }
void main()
{
    vec2 uv = i_uv / maxUV;
    fragColor = preAt(uv) + stateCell(uv) + echoAt(0, uv);
}
)";

}  // namespace

TEST(Programs, GridSkinProgramTextsParseWithGlslang) {
  IMAG_GridSkin effect;
  // ValidateWithGlslang returns an empty string when the text parses and the word "missing" when
  // the validator cannot be run, which skips the test instead of failing it; any other text is a
  // failure and appears in the message.
  const std::string result = qortest::ValidateWithGlslang(effect.BuildFragmentSource(effect.MainProgramText()));
  if (result == "missing") GTEST_SKIP() << "glslangValidator not installed";
  EXPECT_EQ(result, "");
  // Every variant of the main program: the grid skin allows them all.
  ASSERT_EQ(effect.MainVariants().Available(), qor::assembly::kMainSkipAll);
  // Every skip value from 1 up to kMainSkipAll is fetched and parsed; the assertion above ties
  // that upper bound to what the grid skin reports as available, so a variant it cannot offer
  // stops the test before this loop.
  for (unsigned skips = 1; skips <= qor::assembly::kMainSkipAll; ++skips) {
    ASSERT_FALSE(effect.MainVariants().Text(skips).empty());
    EXPECT_EQ(qortest::ValidateWithGlslang(effect.BuildFragmentSource(effect.MainVariants().Text(skips))), "")
        << "variant skipping " << skips;
  }
}

TEST(Programs, EveryVariantParsesWithGlslang) {
  ProbeOptions o;
  o.source = kMemoryProbe;
  o.pre = true;
  o.state = true;
  o.historyFrames = 2;
  // kMemoryProbe turns on pre, state and history, so all three program texts exist; each text is
  // built twice, with make3D off and with it on.
  for (int make3D : {0, 1}) {
    o.make3D = make3D;
    ProbeEffect effect(o);
    for (const std::string* text : {&effect.MainProgramText(), &effect.PreProgramText(), &effect.StateProgramText()}) {
      ASSERT_FALSE(text->empty());
      const std::string result = qortest::ValidateWithGlslang(effect.BuildFragmentSource(*text));
      // The missing-validator check sits inside the loop because the first result is the first
      // chance to see it.
      if (result == "missing") GTEST_SKIP() << "glslangValidator not installed";
      EXPECT_EQ(result, "") << "make3D " << make3D;
    }
  }
  // The fixed pass programs are complete shaders of their own.
  for (const char* pass : {qor::shaders::kMaskField, qor::shaders::kFieldBlur, qor::shaders::kMotionField,
                           qor::shaders::kMotionReveal, qor::shaders::kBodyPhysics, qor::shaders::kInertiaFS, qor::shaders::kFlowTerms,
                           qor::shaders::kInputStabilise, qor::shaders::kFieldStabilise, qor::shaders::kBlit,
                           qor::shaders::kEchoCopy}) {
    // These strings go to the validator as they are, without BuildFragmentSource around them.
    EXPECT_EQ(qortest::ValidateWithGlslang(pass), "");
  }
  using qor::debris::DebrisProgram;
  // Each debris program kind is parsed on its own; the integer cast in the message shows which
  // kind failed.
  for (DebrisProgram debris : {DebrisProgram::kSimulate, DebrisProgram::kSimulateAllStages, DebrisProgram::kAtlas,
                               DebrisProgram::kRender, DebrisProgram::kBin, DebrisProgram::kPieceFrames,
                               DebrisProgram::kBackdrop, DebrisProgram::kBackdropTexels}) {
    EXPECT_EQ(qortest::ValidateWithGlslang(qor::debris::DebrisFragmentText(debris)), "")
        << "debris program " << static_cast<int>(debris);
  }
  // Every material's binned render, for the shadow band and above it.
  for (const auto& m : qor::debris::kMaterials) {
    for (bool aboveFloor : {false, true}) {
      qor::debris::BinnedRenderKind kind;
      kind.shape = m.mShape;
      kind.glowingClouds = qor::debris::CloudsGlow(m);
      kind.snaps = m.mQuant > 0.5f;
      kind.flutters = m.mFlutA != 0.0f;
      kind.aboveFloor = aboveFloor;
      EXPECT_EQ(qortest::ValidateWithGlslang(qor::debris::DebrisFragmentText(DebrisProgram::kRenderBinned, kind)), "")
          << "binned render for shape " << m.mShape << (aboveFloor ? " above the floor" : "");
    }
  }
  // The bin vertex text is the only text here validated as a vertex stage, through the "vert"
  // argument.
  EXPECT_EQ(qortest::ValidateWithGlslang(qor::debris::DebrisBinVertexText(), "vert"), "");
}

TEST(Programs, AllOptionalProgramsBuildAndRun) {
  ProbeOptions o;
  o.source = kMemoryProbe;
  o.pre = true;
  o.state = true;
  o.stateIterations = 3;
  o.historyFrames = 2;
  o.make3D = 1;
  // The same probe as in the parse test, now run on a 64 x 36 framebuffer with three state
  // iterations and 3D turned on.
  EffectRunner runner(o, 64, 36);
  ASSERT_TRUE(runner.ok());
  // An opaque white input: every channel of every pixel is 1.
  runner.Upload(qortest::MakeImage(64, 36, [](float, float, float* p) { p[0] = p[1] = p[2] = p[3] = 1.0f; }));
  runner.SetParam("Studio_3D", 0.8f);
  runner.SetParam("Motion_Mode", 1.0f);
  // Three frames at steps of 1/60 s (0, about 0.0167 and about 0.0333 s), so the history and state
  // programs are drawn on more than the first frame.
  for (int i = 0; i < 3; ++i) {
    runner.SetTime(i / 60.0);
    ASSERT_TRUE(runner.Frame());
  }
  // Any NaN or infinity in any channel of the last frame fails the test; the values themselves are
  // not checked.
  for (float v : runner.Read().rgba) ASSERT_TRUE(std::isfinite(v));
}

TEST(Programs, BuildFailureIsOneLineAndFailsInstantiation) {
  ProbeOptions o;
  o.source = "void main( )\n{\n    fragColor = vec4(1.0);\n}\n";  // no exact "void main()": two mains
  // The build failure is reported on standard output, so that stream is captured around the
  // constructor.
  testing::internal::CaptureStdout();
  EffectRunner runner(o, 16, 16);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(runner.ok());
  // rfind with position 0 can only match at the start, so this checks the prefix.
  ASSERT_EQ(out.rfind("Fragment Shader error: ", 0), 0u) << out;
  // The only newline must be the last character. An empty output would also pass here, because
  // npos equals size() - 1 for it, but the prefix assertion above has already stopped that case.
  EXPECT_EQ(out.find('\n'), out.size() - 1) << "exactly one line: " << out;
}

TEST(Programs, IdenticalSourcesShareOneProgramPerContext) {
  qortest::Context();
  // Other tests may have left entries in the cache, so only changes against this count are
  // checked.
  const size_t before = ffglex::ProgramCacheSize();
  {
    EffectRunner a(std::make_unique<IMAG_GridSkin>(), 32, 18);
    ASSERT_TRUE(a.ok());
    const size_t withOne = ffglex::ProgramCacheSize();
    EffectRunner b(std::make_unique<IMAG_GridSkin>(), 32, 18);
    ASSERT_TRUE(b.ok());
    // The second runner, built from the same source, adds no cache entry.
    EXPECT_EQ(ffglex::ProgramCacheSize(), withOne);
    EXPECT_GT(withOne, before);
  }
  // Once both runners leave the scope the count returns to where it started, so an entry lasts
  // only as long as a runner uses it.
  EXPECT_EQ(ffglex::ProgramCacheSize(), before);
}

TEST(SafeMath, WrappersGiveTheirStatedValues) {
  ProbeOptions o;
  o.source = R"(// probe without generic inertia
void main()
{
    int col = int(gl_FragCoord.x);
    float z = float(frame) * 0.0;   // keeps the compiler from folding constants
    vec4 v = vec4(0.0);
    if (col == 0) v = vec4(normalize(vec3(z)), atan(z, z));
    else if (col == 1) v = vec4(smoothstep(0.5, 0.5, 0.49 + z), smoothstep(0.5, 0.5, 0.5 + z),
                                pow(-1.0 + z, 2.0), pow(z, z));
    else if (col == 2) v = vec4(log(z), log2(z), sqrt(-4.0 + z), normalize(vec2(z)).x + normalize(vec4(z)).w);
    else if (col == 3) v = vec4(smoothstep(0.6, 0.2, 0.3 + z), smoothstep(0.0, 1.0, 0.5 + z),
                                atan(1.0 + z, z), normalize(vec2(3.0 + z, 4.0)).x);
    fragColor = v;
}
)";
  // One pixel for each probe column, 4 x 1, so gl_FragCoord.x picks the cases in columns 0 to 3.
  EffectRunner runner(o, 4, 1);
  ASSERT_TRUE(runner.ok());
  // The probe does not read this image; z, which is frame times 0.0, carries the zeros into the
  // math instead.
  runner.Upload(qortest::MakeImage(4, 1, [](float, float, float* p) { p[0] = p[1] = p[2] = p[3] = 0.0f; }));
  ASSERT_TRUE(runner.Frame());
  const auto img = runner.Read();
  // Each case names a pixel column x, a channel c, the expected value and the allowed error; cases
  // with tolerance 0 must match exactly. Worked example for reversed edges: smoothstep(0.6, 0.2,
  // 0.3) gives t = (0.3 - 0.6) / (0.2 - 0.6) = 0.75, and 3t² - 2t³ = 1.6875 - 0.84375 = 0.84375.
  const struct {
    int x, c;
    float expected, tolerance;
    const char* what;
  } cases[] = {
      {0, 0, 0.f, 0.f, "normalize(vec3(0)).x"},  {0, 1, 0.f, 0.f, "normalize(vec3(0)).y"},
      {0, 2, 1.f, 0.f, "normalize(vec3(0)).z"},  {0, 3, 0.f, 0.f, "atan(0,0)"},
      {1, 0, 0.f, 0.f, "smoothstep equal edges below"}, {1, 1, 1.f, 0.f, "smoothstep equal edges at"},
      {1, 2, 0.f, 1e-6f, "pow(-1,2)"},           {1, 3, 1.f, 1e-6f, "pow(0,0)"},
      {2, 0, -69.0776f, 1e-3f, "log(0)"},        {2, 1, -99.6578f, 1e-3f, "log2(0)"},
      {2, 2, 0.f, 0.f, "sqrt(-4)"},              {2, 3, 0.f, 0.f, "normalize zero vec2 and vec4"},
      {3, 0, 0.84375f, 1e-5f, "reversed edges fall"}, {3, 1, 0.5f, 1e-6f, "ordinary smoothstep"},
      {3, 2, 1.5707964f, 1e-5f, "atan(1,0)"},    {3, 3, 0.6f, 1e-6f, "normalize(3,4).x"},
  };
  // img.at(x, 0) is that pixel's four floats, and c picks the channel from them.
  for (const auto& c : cases) EXPECT_NEAR(img.at(c.x, 0)[c.c], c.expected, c.tolerance) << c.what;
}
