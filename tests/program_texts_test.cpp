// Every program text the plug-in can build, read as text: none asks for
// double precision, which some GPUs only emulate (and then may miscompile).
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "assembly/program_variants.h"
#include "framework/debris/debris_programs.h"
#include "framework/debris/material_table.h"
#include "framework/pass_common.h"
#include "plugin/imag_gridskin.h"
#include "probe_effect.h"
#include "shader_sources.h"

namespace {

struct NamedText {
  std::string name;
  std::string text;
};

// The text without its comments, which may say "double" freely.
std::string WithoutComments(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
      out += '\n';
    } else if (text.compare(i, 2, "/*") == 0) {
      i = text.find("*/", i + 2);
      if (i == std::string::npos) break;
      ++i;
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

// The double-precision words of GLSL: the types (double, dvec*, dmat*), the
// packing functions (packDouble2x32, unpackDouble2x32), literals with an lf
// suffix and the fp64 extensions. Empty when there are none.
std::string DoublePrecisionWords(const std::string& text) {
  const std::string code = WithoutComments(text);
  std::string found;
  auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  auto has = [](const std::string& word, const char* part) { return word.find(part) != std::string::npos; };
  for (size_t i = 0; i < code.size();) {
    if (!isWord(code[i])) {
      ++i;
      continue;
    }
    // A number runs on through its decimal point.
    const bool number = isDigit(code[i]);
    size_t end = i;
    while (end < code.size() && (isWord(code[end]) || (number && code[end] == '.'))) ++end;
    const std::string word = code.substr(i, end - i);
    const std::string tail = word.size() >= 2 ? word.substr(word.size() - 2) : "";
    const bool doubleWord = number ? (tail == "lf" || tail == "LF")
                                   : (word == "double" || word.rfind("dvec", 0) == 0 || word.rfind("dmat", 0) == 0 ||
                                      has(word, "Double") || has(word, "fp64"));
    if (doubleWord) found += (found.empty() ? "" : ", ") + word;
    i = end;
  }
  return found;
}

void AddEffectTexts(FXBase& effect, const std::string& name, std::vector<NamedText>* texts) {
  texts->push_back({name + " main", effect.BuildFragmentSource(effect.MainProgramText())});
  for (unsigned skips = 1; skips <= qor::assembly::kMainSkipAll; ++skips) {
    if (!effect.MainVariants().Text(skips).empty()) {
      texts->push_back({name + " main variant " + std::to_string(skips),
                        effect.BuildFragmentSource(effect.MainVariants().Text(skips))});
    }
  }
  if (!effect.PreProgramText().empty()) {
    texts->push_back({name + " pre", effect.BuildFragmentSource(effect.PreProgramText())});
  }
  if (!effect.StateProgramText().empty()) {
    texts->push_back({name + " state", effect.BuildFragmentSource(effect.StateProgramText())});
  }
}

// Every text: each shader file as it stands, the grid skin's programs and
// their variants, a probe effect's with every optional program and with
// Studio 3D, the pass programs' switched forms, and every debris program for
// every shape and every switch of the binned render.
std::vector<NamedText> EveryProgramText() {
  std::vector<NamedText> texts;
  for (const auto& file : qor::shaders::kAll) texts.push_back({file.file, file.text});
  IMAG_GridSkin gridSkin;
  AddEffectTexts(gridSkin, "grid skin", &texts);
  for (int make3D : {0, 1}) {
    ProbeOptions o;
    o.source = "vec4 fxPre(vec2 uv) { return preAt(uv); }\nvec4 fxState(vec2 uv) { return stateAt(uv); }\n"
               "void main()\n{\n    fragColor = echoAt(1, i_uv) + stateCell(i_uv);\n}\n";
    o.pre = true;
    o.state = true;
    o.historyFrames = 2;
    o.make3D = make3D;
    ProbeEffect probe(o);
    AddEffectTexts(probe, "probe make3D " + std::to_string(make3D), &texts);
  }
  texts.push_back({"input stabilise at pair size",
                   qor::framework::WithDefine(qor::shaders::kInputStabilise, "INPUT_AT_PAIR_SIZE")});
  using qor::debris::DebrisProgram;
  for (DebrisProgram program : {DebrisProgram::kSimulate, DebrisProgram::kSimulateAllStages, DebrisProgram::kAtlas,
                                DebrisProgram::kRender, DebrisProgram::kBin, DebrisProgram::kPieceFrames,
                                DebrisProgram::kBackdrop, DebrisProgram::kBackdropTexels}) {
    texts.push_back({"debris program " + std::to_string(static_cast<int>(program)),
                     qor::debris::DebrisFragmentText(program)});
  }
  for (int shape = 0; shape <= 8; ++shape) {
    for (unsigned flags = 0; flags < 16; ++flags) {
      qor::debris::BinnedRenderKind kind;
      kind.shape = shape;
      kind.glowingClouds = (flags & 1u) != 0;
      kind.snaps = (flags & 2u) != 0;
      kind.flutters = (flags & 4u) != 0;
      kind.aboveFloor = (flags & 8u) != 0;
      texts.push_back({"binned debris render, shape " + std::to_string(shape) + ", switches " + std::to_string(flags),
                       qor::debris::DebrisFragmentText(DebrisProgram::kRenderBinned, kind)});
    }
  }
  texts.push_back({"debris binning vertex stage", qor::debris::DebrisBinVertexText()});
  return texts;
}

}  // namespace

TEST(ProgramTexts, FinderSeesEveryFormOfDoublePrecision) {
  const struct {
    const char* text;
    const char* found;
  } cases[] = {
      {"double x = 1.0;", "double"},
      {"vec2 q = vec2(fract(dvec2(p)));", "dvec2"},
      {"dmat3 m;", "dmat3"},
      {"dmat2x3 m;", "dmat2x3"},
      {"uvec2 u = unpackDouble2x32(d);", "unpackDouble2x32"},
      {"float f = float(1.5lf);", "1.5lf"},
      {"float f = float(2LF);", "2LF"},
      {"#extension GL_ARB_gpu_shader_fp64 : enable", "GL_ARB_gpu_shader_fp64"},
      {"// taken in double precision\nfloat x; /* dvec2 */", ""},
      {"vec2 dvecLike; float doubled; float redouble;", "dvecLike"},
      {"float doubled = 2.0 * x; int dm = 1;", ""},
      {"float f = 1.5f; float g = 1e-3;", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DoublePrecisionWords(c.text), c.found) << c.text;
}

TEST(ProgramTexts, NoneAsksForDoublePrecision) {
  const std::vector<NamedText> texts = EveryProgramText();
  EXPECT_GT(texts.size(), static_cast<size_t>(qor::shaders::kAllCount) + 150);
  for (const NamedText& t : texts) {
    ASSERT_FALSE(t.text.empty()) << t.name;
    EXPECT_EQ(DoublePrecisionWords(t.text), "") << t.name;
  }
}
