// Effect source rewriting and program variants, checked as text.
#include <gtest/gtest.h>

#include "assembly/program_variants.h"
#include "assembly/source_rewrite.h"
#include "shader_sources.h"

using namespace qor::assembly;

struct RewriteCase {
  const char* name;
  const char* input;
  const char* expected;
};

TEST(SubstitutionTable, RewritesOnlyWholeNameCalls) {
  const RewriteCase cases[] = {
      {"plain call", "x = pow(a, b);", "x = fxPow(a, b);"},
      {"spaces and tabs before paren", "x = pow \t (a, b);", "x = fxPow \t (a, b);"},
      {"line break before paren is not a call", "x = pow\n(a, b);", "x = pow\n(a, b);"},
      {"suffix of another name", "x = my_pow(a);", "x = my_pow(a);"},
      {"member style", "x = a.pow(b);", "x = a.pow(b);"},
      {"already wrapped", "x = fxPow(a, b);", "x = fxPow(a, b);"},
      {"name followed by identifier char", "float pow2 = powf(1.0);", "float pow2 = powf(1.0);"},
      {"at text start", "pow(a,b)", "fxPow(a,b)"},
      {"at text end without paren", "x = pow", "x = pow"},
      {"inversesqrt untouched", "inversesqrt(x)", "inversesqrt(x)"},
      {"sqrt inside inversesqrt untouched, plain sqrt wrapped", "inversesqrt(x)+sqrt(y)",
       "inversesqrt(x)+fxSqrt(y)"},
      {"log2 before log", "log2(x) + log(y)", "fxLog2(x) + fxLog(y)"},
      {"digit before name", "1pow(x)", "1pow(x)"},
      {"every rule", "smoothstep(a,b,c) normalize(v) atan(y,x)", "fxSmoothstep(a,b,c) fxNormalize(v) fxAtan(y,x)"},
      {"nested calls", "pow(sqrt(x), 2.0)", "fxPow(fxSqrt(x), 2.0)"},
      {"declaration of a function named like a rule", "float log(float x)", "float fxLog(float x)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApplySubstitutionTable(c.input), c.expected) << c.name;
  }
}

TEST(SubstitutionTable, IsStableWhenAppliedTwice) {
  const std::string once = ApplySubstitutionTable(qor::shaders::kCommonLibrary);
  EXPECT_EQ(ApplySubstitutionTable(once), once);
}

TEST(SourceRewrite, RenamesOnlyTheFirstExactMain) {
  const RewriteCase cases[] = {
      {"plain", "void main() {}", "void fxMainQor() {}"},
      {"only first", "void main() {} void main() {}", "void fxMainQor() {} void main() {}"},
      {"comment first", "// void main()\nvoid main() {}", "// void fxMainQor()\nvoid main() {}"},
      {"blank inside parens does not match", "void main( ) {}", "void main( ) {}"},
      {"two spaces do not match", "void  main() {}", "void  main() {}"},
      {"none", "float f;", "float f;"},
  };
  for (const auto& c : cases) EXPECT_EQ(RenameFirstMain(c.input, "void fxMainQor()"), c.expected) << c.name;
}

TEST(SourceRewrite, TexCoordRewriteHasNoBoundaryTest) {
  const RewriteCase cases[] = {
      {"plain", "vec2 p = i_uv;", "vec2 p = fxUV;"},
      {"inside identifier", "float multi_uv = 1.0; multi_uv += 1.0;", "float multfxUV = 1.0; multfxUV += 1.0;"},
      {"in a comment", "// i_uv here", "// fxUV here"},
      {"adjacent", "i_uvi_uv", "fxUVfxUV"},
      {"overlap does not re-match", "i_i_uvuv", "i_fxUVuv"},
  };
  for (const auto& c : cases) EXPECT_EQ(RewriteTexCoord(c.input), c.expected) << c.name;
}

TEST(ProgramVariants, GenericInertiaSwitch) {
  const struct {
    const char* source;
    bool expected;
  } cases[] = {
      {"void main() {}", true},
      {"// reads bodyVel\nvoid main() {}", false},
      {"// inertia in a comment\nvoid main() {}", false},
      {"uniform float x; // Inertia is the parameter name\nvoid main() {}", true},
      {"vec2 v = inertiaP(uv);", false},
  };
  for (const auto& c : cases) EXPECT_EQ(GenericInertiaFor(c.source), c.expected) << c.source;
}

TEST(ProgramVariants, RelightingGatedByVolume3DOnlyWhenEveryCallPassesItAndNothingElseNamesIt) {
  const struct {
    const char* source;
    bool gated;
  } cases[] = {
      {"vec3 c = vol3D(col, uv, Volume_3D);", true},
      {"vec4 p = vol3DPM(pm, uv, Volume_3D ); vec3 c = vol3D (clamp(col, 0.0, 1.0), uv, Volume_3D);", true},
      {"vec3 c = vol3D(f(a, b), g(uv)[0], Volume_3D);", true},
      {"vec3 c = vol3D(col, uv, 0.5);", false},
      {"vec3 c = vol3D(col, uv, Volume_3D * 2.0);", false},
      {"vec3 c = vol3D(col, uv, Volume_3D); vec4 p = vol3DPM(pm, uv, Mix);", false},
      {"vec3 c = vol3D(col, uv, Volume_3D", false},
      {"// vol3D is not used here\nvec3 c = col;", false},
      {"vec3 c = col;", false},
      {"vec3 c = myvol3D(col, uv, 1.0) + vol3Dx(uv);", false},
      // `Volume_3D` used as anything but those amounts may name something
      // else: the effect's own function passes its parameter on, called
      // with 0.8, and relights while the host's "Volume 3D" is 0.
      {"vec3 shade(vec3 col, vec2 uv, float Volume_3D) { return vol3D(col, uv, Volume_3D); }\n"
       "void main() { fragColor = vec4(shade(vec3(0.5), i_uv, 0.8), 1.0); }",
       false},
      {"void main() { float Volume_3D = 0.8; fragColor = vol3DPM(src(i_uv), i_uv, Volume_3D); }", false},
      {"#define Volume_3D 0.8\nvec3 c = vol3D(col, uv, Volume_3D);", false},
      {"vec3 c = vol3D(col, uv, Volume_3D) * Volume_3D;", false},
      {"// Volume_3D relights\nvec3 c = vol3D(col, uv, Volume_3D);", false},
      {"float Volume_3Dx = 0.8; vec3 c = vol3D(col, uv, Volume_3D) * my_Volume_3D;", true},
  };
  for (const auto& c : cases) EXPECT_EQ(RelightingGatedByVolume3D(c.source), c.gated) << c.source;
  EXPECT_TRUE(RelightingGatedByVolume3D(qor::shaders::kGridSkin));
  const struct {
    unsigned skips;
    const char* defines;
  } variants[] = {{kSkipRelighting, "#define FX_VOL3D_SKIP 1\n"},
                  {kSkipInertia, "#define FX_INERTIA_SKIP 1\n"},
                  {kSkipRelighting | kSkipInertia, "#define FX_VOL3D_SKIP 1\n#define FX_INERTIA_SKIP 1\n"}};
  for (const auto& v : variants) {
    EXPECT_EQ(MainProgramVariantText("#define FX_BRAND 0\n", v.skips), std::string(v.defines) + "#define FX_BRAND 0\n");
  }
}

TEST(ProgramVariants, MainTextIsAssembledInOrder) {
  Switches switches;
  switches.genericInertia = true;
  switches.make3D = false;
  switches.motionReveal = true;
  const std::string effect = "float k = pow(2.0, 3.0);\nvoid main() { fragColor = vec4(i_uv, 0.0, 1.0); }\n";
  const std::string text = BuildMainProgramText(effect, switches);
  const std::string expectedHeader =
      "#define FX_GENERIC_INERTIA 1\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL 1\n#define FX_BRAND 0\n"
      "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\nuniform sampler2D inertiaField;\n"
      "uniform float fxInertiaPre;\n";
  ASSERT_EQ(text.compare(0, expectedHeader.size(), expectedHeader), 0);
  const std::string afterHeader = text.substr(expectedHeader.size());
  // Wrappers are not substituted: they call the real built-ins.
  ASSERT_EQ(afterHeader.compare(0, std::string(qor::shaders::kSafeMath).size(), qor::shaders::kSafeMath), 0);
  const size_t library = text.find(ApplySubstitutionTable(qor::shaders::kCommonLibrary));
  const size_t effectAt = text.find("float k = fxPow(2.0, 3.0);\nvoid fxMainQor() { fragColor = vec4(fxUV, 0.0, 1.0); }");
  const size_t wrapper = text.find(ApplySubstitutionTable(qor::shaders::kMainWrapper));
  ASSERT_NE(library, std::string::npos);
  ASSERT_NE(effectAt, std::string::npos);
  ASSERT_NE(wrapper, std::string::npos);
  EXPECT_LT(library, effectAt);
  EXPECT_LT(effectAt, wrapper);
  EXPECT_EQ(wrapper + ApplySubstitutionTable(qor::shaders::kMainWrapper).size(), text.size());
  // The wrapper keeps the kit's i_uv.
  EXPECT_NE(text.find("fxUV = i_uv;"), std::string::npos);
}

TEST(ProgramVariants, PreAndStateTextsKeepTheirOwnCoordinates) {
  const std::string effect =
      "vec4 fxPre(vec2 uv) { return vec4(uv, 0.0, 1.0); }\nvec4 fxState(vec2 uv) { return vec4(0.0); }\n"
      "void main() { fragColor = vec4(i_uv, 0.0, 1.0); }\n";
  for (const bool pre : {true, false}) {
    const std::string text = pre ? BuildPreProgramText(effect) : BuildStateProgramText(effect);
    const std::string header = std::string(pre ? "#define FX_PRE 1\n" : "#define FX_STATE 1\n") +
                               "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n";
    EXPECT_EQ(text.compare(0, header.size(), header), 0);
    EXPECT_NE(text.find("void fxUnusedMainQor() { fragColor = vec4(i_uv, 0.0, 1.0); }"), std::string::npos);
    EXPECT_EQ(text.find("FX_GENERIC_INERTIA"), std::string::npos);
    EXPECT_EQ(text.find("inertiaField"), std::string::npos);
    EXPECT_NE(text.find(pre ? "fxPre(i_uv / " : "fxState(i_uv / "), std::string::npos);
  }
}

TEST(FixedTexts, LibraryAndWrapperAreFramedByNewlines) {
  for (const char* text : {qor::shaders::kCommonLibrary, qor::shaders::kMainWrapper, qor::shaders::kPreMain,
                           qor::shaders::kStateMain}) {
    const std::string s = text;
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.front(), '\n');
    EXPECT_EQ(s.back(), '\n');
  }
}

TEST(FixedTexts, GridSkinSourceKeepsGenericInertiaAndMotionReveal) {
  const std::string source = qor::shaders::kGridSkin;
  EXPECT_TRUE(GenericInertiaFor(source));
  EXPECT_EQ(source.find("Motion_Sens"), std::string::npos);
  const size_t main = source.find("void main()");
  ASSERT_NE(main, std::string::npos);
  // The first "void main()" must be the real one, not a comment.
  const size_t lineStart = source.rfind('\n', main);
  EXPECT_EQ(source.substr(lineStart + 1, main - lineStart - 1).find("//"), std::string::npos);
}
