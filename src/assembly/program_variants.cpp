// Program variants (see program_variants.h).
#include "assembly/program_variants.h"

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

}  // namespace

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
