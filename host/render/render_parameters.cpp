// Resolving --set, --key and preset-file settings against the plug-in's own
// parameter list (see render_parameters.h).
#include "render/render_parameters.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>

namespace qor::host {
namespace {

std::string Trim(const std::string& text) {
  size_t start = 0, end = text.size();
  while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(start, end - start);
}

// Names and labels compared loosely: case and '_' against ' ' do not count,
// so "mask source", "Mask_Source" and "luma_key" all match.
std::string Loose(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c == '_' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

bool ParseNumber(const std::string& text, double* value) {
  const std::string trimmed = Trim(text);
  if (trimmed.empty()) return false;
  char* end = nullptr;
  const double number = std::strtod(trimmed.c_str(), &end);
  if (*end || !std::isfinite(number)) return false;
  *value = number;
  return true;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", value);
  return text;
}

const ParameterInfo* FindParameter(const std::vector<ParameterInfo>& parameters,
                                   const std::string& name) {
  for (const ParameterInfo& p : parameters) {
    if (p.name == name) return &p;
  }
  for (const ParameterInfo& p : parameters) {
    if (!p.displayName.empty() && p.displayName == name) return &p;
  }
  for (const ParameterInfo& p : parameters) {
    if (Loose(p.name) == Loose(name) || (!p.displayName.empty() && Loose(p.displayName) == Loose(name))) {
      return &p;
    }
  }
  return nullptr;
}

std::string NameList(const std::vector<ParameterInfo>& parameters) {
  std::string names;
  for (const ParameterInfo& p : parameters) names += (names.empty() ? "" : ", ") + p.name;
  return names;
}

std::string OptionList(const ParameterInfo& p) {
  std::string labels;
  for (size_t i = 0; i < p.optionLabels.size(); ++i) {
    labels += (i ? ", \"" : "\"") + p.optionLabels[i] + "\" (" + std::to_string(i) + ")";
  }
  return labels;
}

bool ResolveOption(const ParameterInfo& p, const std::string& text, float* value,
                   std::string* why) {
  const std::string wanted = Trim(text);
  int found = -1;
  for (size_t i = 0; i < p.optionLabels.size() && found < 0; ++i) {
    if (p.optionLabels[i] == wanted) found = static_cast<int>(i);
  }
  for (size_t i = 0; i < p.optionLabels.size() && found < 0; ++i) {
    if (Loose(p.optionLabels[i]) == Loose(wanted)) found = static_cast<int>(i);
  }
  double number = 0;
  if (found < 0 && ParseNumber(wanted, &number) && number == std::floor(number) && number >= 0 &&
      number < static_cast<double>(p.optionLabels.size())) {
    found = static_cast<int>(number);
  }
  if (found < 0) {
    *why = "\"" + wanted + "\" is not an option of " + p.name + "; options: " + OptionList(p);
    return false;
  }
  *value = static_cast<float>(found);
  return true;
}

bool ResolveBoolean(const ParameterInfo& p, const std::string& text, float* value,
                    std::string* why) {
  const std::string wanted = Loose(Trim(text));
  if (wanted == "1" || wanted == "true" || wanted == "on" || wanted == "yes") {
    *value = 1.0f;
  } else if (wanted == "0" || wanted == "false" || wanted == "off" || wanted == "no") {
    *value = 0.0f;
  } else {
    *why = p.name + " is on or off (1, 0, true, false), not \"" + Trim(text) + "\"";
    return false;
  }
  return true;
}

bool ResolveNumber(const ParameterInfo& p, const std::string& text, float* value,
                   std::string* why) {
  double number = 0;
  if (!ParseNumber(text, &number)) {
    *why = p.name + " takes a number" +
           (p.hasRange ? " (" + Number(p.min) + " .. " + Number(p.max) + ")" : std::string()) +
           ", not \"" + Trim(text) + "\"";
    return false;
  }
  if (p.hasRange && (number < p.min || number > p.max)) {
    std::fprintf(stderr, "qor_render: note: %s = %g is outside its range %g .. %g\n",
                 p.name.c_str(), number, p.min, p.max);
  }
  *value = static_cast<float>(number);
  return true;
}

const char* TypeName(uint32_t type) {
  switch (type) {
    case ffgl::kTypeBoolean: return "boolean";
    case ffgl::kTypeEvent: return "event";
    case ffgl::kTypeStandard: return "standard";
    case ffgl::kTypeOption: return "option";
    case ffgl::kTypeInteger: return "integer";
    case ffgl::kTypeFile: return "file";
    case ffgl::kTypeText: return "text";
    default: return "unknown";
  }
}

// Turns a split setting whose value is "VALUE@TIME" into a key: false with
// *why left empty when the '@' or a side is missing, with the reason when
// the time does not parse.
bool MakeKey(ParameterSetting* setting, std::string* why) {
  std::string value, timeText;
  if (!SplitKeyValue(setting->value, &value, &timeText)) return false;
  setting->value = value;
  setting->timeText = timeText;
  setting->keyed = true;
  if (!ParseKeyTime(timeText, &setting->time)) {
    *why = "\"" + timeText + "\" is not a time: seconds (2.5 or 2.5s, 0 or more) or fN for frame N";
    return false;
  }
  return true;
}

// The value a setting sends to its parameter, or false with the reason.
bool ResolveValue(const ParameterInfo& p, const std::string& text, float* value,
                  std::string* why) {
  if (p.type == ffgl::kTypeOption || !p.optionLabels.empty()) {
    return ResolveOption(p, text, value, why);
  }
  if (p.type == ffgl::kTypeBoolean) return ResolveBoolean(p, text, value, why);
  if (p.type == ffgl::kTypeText || p.type == ffgl::kTypeFile) {
    *why = p.name + " is a " + TypeName(p.type) + " parameter, which qor_render cannot set";
    return false;
  }
  return ResolveNumber(p, text, value, why);
}

// Options, switches and events jump from key to key; a value between two
// labels would mean nothing.
ParameterTrack::Shape ShapeFor(const ParameterInfo& p) {
  const bool stepped = p.type == ffgl::kTypeOption || !p.optionLabels.empty() ||
                       p.type == ffgl::kTypeBoolean || p.type == ffgl::kTypeEvent;
  return stepped ? ParameterTrack::Shape::kStep : ParameterTrack::Shape::kLinear;
}

std::string Describe(const ParameterSetting& s) {
  return (s.origin.empty() ? std::string(s.keyed ? "--key" : "--set") : s.origin) + " " +
         s.name + "=" + s.value + (s.keyed ? "@" + s.timeText : std::string());
}

}  // namespace

bool SplitSetting(const std::string& text, ParameterSetting* setting) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos) return false;
  const std::string name = Trim(text.substr(0, eq));
  const std::string value = Trim(text.substr(eq + 1));
  if (name.empty() || value.empty()) return false;
  setting->name = name;
  setting->value = value;
  return true;
}

bool SplitKey(const std::string& text, ParameterSetting* setting, std::string* why) {
  why->clear();
  if (SplitSetting(text, setting) && MakeKey(setting, why)) return true;
  if (why->empty()) *why = "expected NAME=VALUE@TIME";
  return false;
}

bool ReadPresetFile(const std::string& path, std::vector<ParameterSetting>* settings,
                    std::string* error) {
  std::ifstream file(path);
  if (!file) {
    if (error) *error = "cannot read preset file " + path;
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';') continue;
    const std::string where = path + ":" + std::to_string(number);
    const bool keyed = trimmed.find('@') != std::string::npos;
    ParameterSetting setting;
    std::string why;
    if (!SplitSetting(trimmed, &setting) || (keyed && !MakeKey(&setting, &why))) {
      if (why.empty()) {
        why = keyed ? "expected \"Name = value @ time\"" : "expected \"Name = value\"";
      }
      if (error) *error = where + ": " + why + ", not \"" + trimmed + "\"";
      return false;
    }
    setting.origin = where;
    setting.fromPreset = true;
    settings->push_back(setting);
  }
  return true;
}

bool ResolveSettings(const std::vector<ParameterInfo>& parameters,
                     const std::vector<ParameterSetting>& settings, double fps,
                     ResolvedSettings* resolved, std::string* error) {
  // Pass 1: every name and value, so the first bad setting is the one named.
  struct Entry {
    const ParameterSetting* setting;
    const ParameterInfo* parameter;
    float value;
  };
  std::vector<Entry> entries;
  for (const ParameterSetting& setting : settings) {
    const std::string where = Describe(setting) + ": ";
    const ParameterInfo* p = FindParameter(parameters, setting.name);
    if (!p) {
      if (error) {
        *error = where + "the plug-in has no parameter \"" + setting.name +
                 "\"; its parameters: " + NameList(parameters);
      }
      return false;
    }
    float value = 0.0f;
    std::string why;
    if (!ResolveValue(*p, setting.value, &value, &why)) {
      if (error) *error = where + why;
      return false;
    }
    if (setting.keyed && setting.time.isFrame && !(fps > 0)) {
      if (error) *error = where + "a frame number needs a frame rate";
      return false;
    }
    entries.push_back(Entry{&setting, p, value});
  }

  // Pass 2: what the command line names replaces the preset file's word on
  // that parameter; within one place a parameter is either set or keyed.
  auto namedOnCommandLine = [&](uint32_t index) {
    return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
      return !e.setting->fromPreset && e.parameter->index == index;
    });
  };
  std::vector<ParameterTrack> tracks;
  for (const Entry& e : entries) {
    if (e.setting->fromPreset && namedOnCommandLine(e.parameter->index)) continue;
    for (const Entry& other : entries) {
      if (other.parameter->index == e.parameter->index &&
          other.setting->fromPreset == e.setting->fromPreset &&
          other.setting->keyed != e.setting->keyed) {
        const Entry& key = e.setting->keyed ? e : other;
        const Entry& constant = e.setting->keyed ? other : e;
        if (error) {
          *error = Describe(*key.setting) + ": " + e.parameter->name + " is also set to a constant (" +
                   Describe(*constant.setting) + "); give keys or a constant, not both";
        }
        return false;
      }
    }
    if (!e.setting->keyed) {
      resolved->constants.push_back(ResolvedSetting{e.parameter->index, e.parameter->name, e.value});
      continue;
    }
    auto track = std::find_if(tracks.begin(), tracks.end(), [&](const ParameterTrack& t) {
      return t.index() == e.parameter->index;
    });
    if (track == tracks.end()) {
      tracks.emplace_back(e.parameter->index, e.parameter->name, ShapeFor(*e.parameter));
      track = tracks.end() - 1;
    }
    const double seconds = e.setting->time.Seconds(fps);
    if (!track->AddKey(seconds, e.value)) {
      if (error) {
        *error = Describe(*e.setting) + ": " + e.parameter->name + " already has a key at " +
                 Number(seconds) + " s; give each key its own time";
      }
      return false;
    }
  }
  resolved->tracks.insert(resolved->tracks.end(), tracks.begin(), tracks.end());
  return true;
}

void PrintParameters(FILE* to, const std::vector<ParameterInfo>& parameters) {
  for (const auto& p : parameters) {
    std::fprintf(to, "  %2u %-16s %-18s %-8s default %g", p.index, p.name.c_str(),
                 ("\"" + p.displayName + "\"").c_str(), TypeName(p.type), p.defaultValue);
    if (p.hasRange) std::fprintf(to, "  range %g..%g", p.min, p.max);
    if (!p.optionLabels.empty()) {
      std::fprintf(to, "  options");
      for (size_t i = 0; i < p.optionLabels.size(); ++i) {
        std::fprintf(to, "%s%s", i ? ", " : " ", p.optionLabels[i].c_str());
      }
    }
    std::fprintf(to, "\n");
  }
}

}  // namespace qor::host
