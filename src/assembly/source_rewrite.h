// Text rewrites that turn an effect's GLSL source into program code: the
// renaming of its main, the texture-coordinate rewrite and the table that
// routes risky built-in calls to their guarded wrappers.
#pragma once

#include <string>

namespace qor::assembly {

// Replaces the first "void main()" (exact, one space) by `replacement`.
std::string RenameFirstMain(const std::string& source, const std::string& replacement);

// Replaces every "i_uv" by "fxUV", with no identifier-boundary test.
std::string RewriteTexCoord(const std::string& source);

// Rewrites calls of `name` to `replacement`: the name must not follow a
// letter, digit, '.' or '_', and the next character after spaces and tabs
// must be '('.
std::string ReplaceCalls(const std::string& text, const std::string& name, const std::string& replacement);

// The eight call rules, in order: smoothstep, normalize, inversesqrt
// (unchanged), sqrt, pow, atan, log2, log.
std::string ApplySubstitutionTable(const std::string& text);

}  // namespace qor::assembly
