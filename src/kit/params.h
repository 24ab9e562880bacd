// Host-visible parameters of the quick-start layer: a ranged float and an
// option list, each with a name, a display name and a current value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ffglqs {

class Param {
 public:
  Param(std::string name, uint32_t type, float defaultValue);
  virtual ~Param() = default;

  const std::string& GetName() const { return name_; }
  const std::string& GetDisplayName() const { return displayName_; }
  void SetDisplayName(std::string displayName) { displayName_ = std::move(displayName); }
  uint32_t GetType() const { return type_; }
  float GetDefault() const { return default_; }
  float GetValue() const { return value_; }

  // Applies a host value; returns false when the value is refused.
  virtual bool SetValue(float value);
  virtual float GetMin() const { return 0.0f; }
  virtual float GetMax() const { return 1.0f; }
  // Option labels; empty for non-option parameters.
  virtual const std::vector<std::string>& GetLabels() const;

 protected:
  void StoreValue(float value) { value_ = value; }

 private:
  std::string name_;
  std::string displayName_;
  uint32_t type_;
  float default_;
  float value_;
};

// A standard float published with its range and default. The host's value is
// stored unchanged, even outside the range: readers limit it where needed.
class ParamRange : public Param {
 public:
  ParamRange(std::string name, float defaultValue, float min, float max);
  float GetMin() const override { return min_; }
  float GetMax() const override { return max_; }

 private:
  float min_;
  float max_;
};

// An option list valued 0 .. labels-1; a value at or beyond the label count
// falls back to the first label.
class ParamOption : public Param {
 public:
  ParamOption(std::string name, std::vector<std::string> labels, uint32_t defaultIndex);
  bool SetValue(float value) override;
  float GetMin() const override { return 0.0f; }
  float GetMax() const override;
  const std::vector<std::string>& GetLabels() const override { return labels_; }

 private:
  std::vector<std::string> labels_;
};

}  // namespace ffglqs
