// Effect source rewrites (see source_rewrite.h).
#include "assembly/source_rewrite.h"

namespace qor::assembly {
namespace {

bool IsIdentifierCharOrDot(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

}  // namespace

std::string RenameFirstMain(const std::string& source, const std::string& replacement) {
  static const std::string kMain = "void main()";
  std::string out = source;
  const size_t at = out.find(kMain);
  if (at != std::string::npos) out.replace(at, kMain.size(), replacement);
  return out;
}

std::string RewriteTexCoord(const std::string& source) {
  static const std::string kFrom = "i_uv";
  static const std::string kTo = "fxUV";
  std::string out = source;
  size_t at = out.find(kFrom);
  while (at != std::string::npos) {
    out.replace(at, kFrom.size(), kTo);
    at = out.find(kFrom, at + kTo.size());
  }
  return out;
}

std::string ReplaceCalls(const std::string& text, const std::string& name, const std::string& replacement) {
  if (name.empty()) return text;
  std::string out = text;
  size_t at = out.find(name);
  while (at != std::string::npos) {
    bool replace = !(at != 0 && IsIdentifierCharOrDot(out[at - 1]));
    if (replace) {
      size_t next = at + name.size();
      while (next < out.size() && (out[next] == ' ' || out[next] == '\t')) ++next;
      replace = next < out.size() && out[next] == '(';
    }
    if (replace) {
      out.replace(at, name.size(), replacement);
      at = out.find(name, at + replacement.size());
    } else {
      at = out.find(name, at + 1);
    }
  }
  return out;
}

std::string ApplySubstitutionTable(const std::string& text) {
  static const char* const kRules[][2] = {
      {"smoothstep", "fxSmoothstep"}, {"normalize", "fxNormalize"}, {"inversesqrt", "inversesqrt"},
      {"sqrt", "fxSqrt"},             {"pow", "fxPow"},             {"atan", "fxAtan"},
      {"log2", "fxLog2"},             {"log", "fxLog"},
  };
  std::string out = text;
  for (const auto& rule : kRules) out = ReplaceCalls(out, rule[0], rule[1]);
  return out;
}

}  // namespace qor::assembly
