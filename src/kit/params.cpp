// Parameter value rules shared by every effect.
#include "kit/params.h"

#include <cmath>

#include "kit/ffgl_abi.h"

namespace ffglqs {

Param::Param(std::string name, uint32_t type, float defaultValue)
    : name_(std::move(name)), displayName_(name_), type_(type), default_(defaultValue), value_(defaultValue) {}

bool Param::SetValue(float value) {
  // A NaN or infinite value would reach every shader as a uniform; refuse it
  // and keep the last good value.
  if (!std::isfinite(value)) return false;
  value_ = value;
  return true;
}

const std::vector<std::string>& Param::GetLabels() const {
  static const std::vector<std::string> kNone;
  return kNone;
}

ParamRange::ParamRange(std::string name, float defaultValue, float min, float max)
    : Param(std::move(name), ffgl::kTypeStandard, defaultValue), min_(min), max_(max) {}

ParamOption::ParamOption(std::string name, std::vector<std::string> labels, uint32_t defaultIndex)
    : Param(std::move(name), ffgl::kTypeOption, static_cast<float>(defaultIndex)), labels_(std::move(labels)) {}

bool ParamOption::SetValue(float value) {
  if (!std::isfinite(value)) return false;
  const double whole = std::trunc(static_cast<double>(value));
  StoreValue(whole < static_cast<double>(labels_.size()) ? value : 0.0f);
  return true;
}

float ParamOption::GetMax() const {
  return labels_.empty() ? 0.0f : static_cast<float>(labels_.size() - 1);
}

}  // namespace ffglqs
