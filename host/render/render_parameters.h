// Parameter settings for qor_render (--set NAME=VALUE, --key NAME=VALUE@TIME,
// preset files of "Name = value" and "Name = value @ time" lines), resolved
// against the parameters the loaded plug-in reports, so any effect works:
// names or display names, and for option parameters a label or an index.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ffgl_host/host.h"
#include "render/parameter_animation.h"

namespace qor::host {

struct ParameterSetting {
  std::string name;
  std::string value;
  std::string origin;  // where it was given, for messages: "--set", "--key" or "FILE:LINE"
  bool fromPreset = false;
  // A key of an animation rather than a constant.
  bool keyed = false;
  KeyTime time;
  std::string timeText;  // the time as given, for messages
};

// Splits "NAME=VALUE" (spaces around either side trimmed); false when there
// is no '=' or either side is empty.
bool SplitSetting(const std::string& text, ParameterSetting* setting);

// Splits "NAME=VALUE@TIME" into a keyed setting; false, with the reason in
// *why, when a part is missing or the time does not parse.
bool SplitKey(const std::string& text, ParameterSetting* setting, std::string* why);

// Reads a preset file: one "Name = value" or "Name = value @ time" a line;
// blank lines and lines starting with '#' or ';' are skipped.
bool ReadPresetFile(const std::string& path, std::vector<ParameterSetting>* settings,
                    std::string* error);

struct ResolvedSetting {
  uint32_t index = 0;
  std::string name;
  float value = 0.0f;
};

struct ResolvedSettings {
  std::vector<ResolvedSetting> constants;  // sent once, in order, before the first frame
  std::vector<ParameterTrack> tracks;      // sent before every frame at its host time
};

// Every setting as a parameter index and a value to send, every parameter
// with keys as a track (linear for ranged parameters, a step for options
// and switches); frame-number keys count at fps frames per second. A
// parameter named on the command line (--set or --key) drops what the
// preset file says about it. Fails on the first setting with an unknown
// name (listing the names), an unknown label or out-of-range index (listing
// the options), a value that is not a number, a second key at the time of
// another, or a parameter both set and keyed in one place; notes on stderr
// a number outside a parameter's range.
bool ResolveSettings(const std::vector<ParameterInfo>& parameters,
                     const std::vector<ParameterSetting>& settings, double fps,
                     ResolvedSettings* resolved, std::string* error);

// The table qor_render --params prints.
void PrintParameters(FILE* to, const std::vector<ParameterInfo>& parameters);

}  // namespace qor::host
