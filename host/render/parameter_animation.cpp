// Key times and parameter tracks for qor_render (see parameter_animation.h).
#include "render/parameter_animation.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace qor::host {
namespace {

// Two keys closer than this are at one time: "1" and "f30" at 30 fps are
// the same key, whatever rounding the division leaves.
constexpr double kSameTime = 1e-6;

std::string Trim(const std::string& text) {
  size_t start = 0, end = text.size();
  while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(start, end - start);
}

}  // namespace

bool ParseKeyTime(const std::string& text, KeyTime* time) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  if (t[0] == 'f' || t[0] == 'F') {
    const std::string digits = t.substr(1);
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      return false;
    }
    *time = KeyTime{static_cast<double>(std::strtol(digits.c_str(), nullptr, 10)), true};
    return true;
  }
  if (t.back() == 's') t.pop_back();
  // strtod would also take "inf", "nan" and hexadecimal; a time is digits.
  if (t.empty() || !(std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '.')) return false;
  if (t.find_first_of("xXnN") != std::string::npos) return false;
  char* end = nullptr;
  const double seconds = std::strtod(t.c_str(), &end);
  if (*end || !std::isfinite(seconds) || seconds < 0) return false;
  *time = KeyTime{seconds, false};
  return true;
}

bool SplitKeyValue(const std::string& text, std::string* value, std::string* timeText) {
  const size_t at = text.rfind('@');
  if (at == std::string::npos) return false;
  *value = Trim(text.substr(0, at));
  *timeText = Trim(text.substr(at + 1));
  return !value->empty() && !timeText->empty();
}

bool ParameterTrack::AddKey(double seconds, float value) {
  if (!std::isfinite(seconds)) return false;
  const auto at = std::lower_bound(keys_.begin(), keys_.end(), seconds - kSameTime,
                                   [](const Key& k, double t) { return k.seconds < t; });
  if (at != keys_.end() && at->seconds <= seconds + kSameTime) return false;
  keys_.insert(at, Key{seconds, value});
  return true;
}

float ParameterTrack::ValueAt(double seconds) const {
  if (keys_.empty()) return 0.0f;
  if (!(seconds > keys_.front().seconds)) return keys_.front().value;  // NaN holds the first too
  if (seconds >= keys_.back().seconds) return keys_.back().value;
  // The first key after this time; the one before it exists.
  const auto next = std::upper_bound(keys_.begin(), keys_.end(), seconds,
                                     [](double t, const Key& k) { return t < k.seconds; });
  const Key& a = *(next - 1);
  const Key& b = *next;
  if (shape_ == Shape::kStep) return a.value;
  const double w = (seconds - a.seconds) / (b.seconds - a.seconds);
  return static_cast<float>(a.value + w * (static_cast<double>(b.value) - a.value));
}

}  // namespace qor::host
