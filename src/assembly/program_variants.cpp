// Program variants (see program_variants.h).
#include "assembly/program_variants.h"

#include <cctype>

#include "assembly/source_rewrite.h"
#include "shader_sources.h"

namespace qor::assembly {
namespace {

const char* Digit(bool on) { return on ? "1" : "0"; }

std::string BuildSideVariant(const std::string& effectSource, const char* defineLine, const char* mainLine) {
  const std::string effect = RenameFirstMain(effectSource, "void fxUnusedMainQor()");
  const std::string code = ApplySubstitutionTable(std::string(shaders::kCommonLibrary) + effect + mainLine);
  std::string header = defineLine;
  header +=
      "vec2 fxUV;\n"
      "vec2 fxUV0;\n"
      "uniform sampler2D revealField;\n";
  return header + shaders::kSafeMath + code;
}

bool IsIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The last top-level argument of the call whose '(' is at `open`; false
// when the parentheses do not close.
bool LastArgument(const std::string& text, size_t open, std::string& argument) {
  int depth = 0;
  size_t start = open + 1;
  for (size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      if (--depth == 0) {
        argument = Trimmed(text.substr(start, i - start));
        return true;
      }
    } else if (c == ',' && depth == 1) {
      start = i + 1;
    }
  }
  return false;
}

// The next occurrence of `name` as a whole identifier at or after `from`.
size_t FindWord(const std::string& text, const std::string& name, size_t from) {
  for (size_t at = text.find(name, from); at != std::string::npos; at = text.find(name, at + 1)) {
    const size_t end = at + name.size();
    if (at > 0 && IsIdentifierChar(text[at - 1])) continue;
    if (end < text.size() && IsIdentifierChar(text[end])) continue;
    return at;
  }
  return std::string::npos;
}

// Occurrences of `name` as a whole identifier.
int CountWord(const std::string& text, const std::string& name) {
  int count = 0;
  for (size_t at = FindWord(text, name, 0); at != std::string::npos; at = FindWord(text, name, at + 1)) ++count;
  return count;
}

}  // namespace

bool RelightingGatedByVolume3D(const std::string& effectSource) {
  int calls = 0;
  for (const char* name : {"vol3D", "vol3DPM"}) {
    const std::string word = name;
    for (size_t at = FindWord(effectSource, word, 0); at != std::string::npos;
         at = FindWord(effectSource, word, at + 1)) {
      size_t open = at + word.size();
      while (open < effectSource.size() && std::isspace(static_cast<unsigned char>(effectSource[open])) != 0) ++open;
      // Any other use (a definition of its own, a name in a comment) may
      // hide a call the scan cannot judge.
      if (open >= effectSource.size() || effectSource[open] != '(') return false;
      std::string amount;
      if (!LastArgument(effectSource, open, amount) || amount != "Volume_3D") return false;
      ++calls;
    }
  }
  // Every `Volume_3D` must be one of those amounts: any other (a parameter
  // or local of that name, a macro, a comment) may make the word mean
  // something other than the host's parameter.
  return calls > 0 && CountWord(effectSource, "Volume_3D") == calls;
}

std::string MainProgramVariantText(const std::string& mainText, unsigned skips) {
  std::string defines;
  if ((skips & kSkipRelighting) != 0) defines += "#define FX_VOL3D_SKIP 1\n";
  if ((skips & kSkipInertia) != 0) defines += "#define FX_INERTIA_SKIP 1\n";
  return defines + mainText;
}

bool GenericInertiaFor(const std::string& effectSource) {
  return effectSource.find("bodyVel") == std::string::npos && effectSource.find("inertia") == std::string::npos;
}

std::string MainDefinesHeader(const Switches& switches) {
  std::string header;
  header += std::string("#define FX_GENERIC_INERTIA ") + Digit(switches.genericInertia) + "\n";
  header += std::string("#define FX_MAKE_3D ") + Digit(switches.make3D) + "\n";
  header += std::string("#define FX_MOTION_REVEAL ") + Digit(switches.motionReveal) + "\n";
  header += std::string("#define FX_BRAND ") + Digit(switches.brand) + "\n";
  header +=
      "vec2 fxUV;\n"
      "vec2 fxUV0;\n"
      "uniform sampler2D revealField;\n"
      "uniform sampler2D inertiaField;\n"
      "uniform float fxInertiaPre;\n";
  return header;
}

std::string BuildMainProgramText(const std::string& effectSource, const Switches& switches) {
  const std::string effect = RewriteTexCoord(RenameFirstMain(effectSource, "void fxMainQor()"));
  const std::string code =
      ApplySubstitutionTable(std::string(shaders::kCommonLibrary) + effect + shaders::kMainWrapper);
  return MainDefinesHeader(switches) + shaders::kSafeMath + code;
}

std::string BuildPreProgramText(const std::string& effectSource) {
  return BuildSideVariant(effectSource, "#define FX_PRE 1\n", shaders::kPreMain);
}

std::string BuildStateProgramText(const std::string& effectSource) {
  return BuildSideVariant(effectSource, "#define FX_STATE 1\n", shaders::kStateMain);
}

}  // namespace qor::assembly
