// Parameter settings for qor_render (--set NAME=VALUE, preset files of
// "Name = value" lines), resolved against the parameters the loaded plug-in
// reports, so any effect works: names or display names, and for option
// parameters a label or an index.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host.h"

namespace qor::host {

struct ParameterSetting {
  std::string name;
  std::string value;
  std::string origin;  // where it was given, for messages: "--set" or "FILE:LINE"
};

// Splits "NAME=VALUE" (spaces around either side trimmed); false when there
// is no '=' or either side is empty.
bool SplitSetting(const std::string& text, ParameterSetting* setting);

// Reads a preset file: one "Name = value" a line; blank lines and lines
// starting with '#' or ';' are skipped.
bool ReadPresetFile(const std::string& path, std::vector<ParameterSetting>* settings,
                    std::string* error);

struct ResolvedSetting {
  uint32_t index = 0;
  std::string name;
  float value = 0.0f;
};

// Every setting as a parameter index and the value to send. Fails on the
// first setting with an unknown name (listing the names), an unknown label
// or out-of-range index (listing the options), or a value that is not a
// number; notes on stderr a number outside a parameter's range.
bool ResolveSettings(const std::vector<ParameterInfo>& parameters,
                     const std::vector<ParameterSetting>& settings,
                     std::vector<ResolvedSetting>* resolved, std::string* error);

// The table qor_render --params prints.
void PrintParameters(FILE* to, const std::vector<ParameterInfo>& parameters);

}  // namespace qor::host
