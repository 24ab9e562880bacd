// Resolving --set and preset-file settings against the plug-in's own
// parameter list (see render_parameters.h).
#include "render_parameters.h"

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
    ParameterSetting setting;
    if (!SplitSetting(trimmed, &setting)) {
      if (error) {
        *error = path + ":" + std::to_string(number) + ": expected \"Name = value\", not \"" +
                 trimmed + "\"";
      }
      return false;
    }
    setting.origin = path + ":" + std::to_string(number);
    settings->push_back(setting);
  }
  return true;
}

bool ResolveSettings(const std::vector<ParameterInfo>& parameters,
                     const std::vector<ParameterSetting>& settings,
                     std::vector<ResolvedSetting>* resolved, std::string* error) {
  for (const ParameterSetting& setting : settings) {
    const std::string where =
        (setting.origin.empty() ? std::string("--set") : setting.origin) + " " + setting.name +
        "=" + setting.value + ": ";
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
    bool ok = false;
    if (p->type == ffgl::kTypeOption || !p->optionLabels.empty()) {
      ok = ResolveOption(*p, setting.value, &value, &why);
    } else if (p->type == ffgl::kTypeBoolean) {
      ok = ResolveBoolean(*p, setting.value, &value, &why);
    } else if (p->type == ffgl::kTypeText || p->type == ffgl::kTypeFile) {
      why = p->name + " is a " + TypeName(p->type) + " parameter, which qor_render cannot set";
    } else {
      ok = ResolveNumber(*p, setting.value, &value, &why);
    }
    if (!ok) {
      if (error) *error = where + why;
      return false;
    }
    resolved->push_back(ResolvedSetting{p->index, p->name, value});
  }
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
