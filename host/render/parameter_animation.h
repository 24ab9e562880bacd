// Parameter animation for qor_render: key times as the user writes them
// ("2.5", "2.5s", "f120") and a track of keys per parameter that gives the
// value at any host time. No GL and no plug-in: plain data, tested on the CPU.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qor::host {

// A key's time as given: seconds of host time, or a frame number that
// becomes seconds once the frame rate is known.
struct KeyTime {
  double amount = 0;
  bool isFrame = false;

  // Seconds at the given frames per second (which must be above 0 for a
  // frame number).
  double Seconds(double fps) const { return isFrame ? amount / fps : amount; }
};

// "2.5" or "2.5s" (seconds, 0 or more) or "f120" (frame 120, a whole number
// from 0); spaces around it are ignored. False for anything else, including
// negative, infinite and NaN times.
bool ParseKeyTime(const std::string& text, KeyTime* time);

// Splits "VALUE@TIME" at its last '@' into the value and the time text, both
// trimmed; false when there is no '@' or either side is empty.
bool SplitKeyValue(const std::string& text, std::string* value, std::string* timeText);

// The keys of one parameter, in time order. Before the first key the first
// value holds, after the last the last value; in between a linear track
// moves in a straight line from key to key and a step track jumps to each
// key's value at its time.
class ParameterTrack {
 public:
  enum class Shape { kLinear, kStep };

  ParameterTrack(uint32_t index, std::string name, Shape shape)
      : index_(index), name_(std::move(name)), shape_(shape) {}

  // False (and nothing added) when a key already sits at this time, within
  // a microsecond, or the time is not finite.
  bool AddKey(double seconds, float value);

  // The value at a host time; 0 for a track without keys.
  float ValueAt(double seconds) const;

  uint32_t index() const { return index_; }
  const std::string& name() const { return name_; }
  Shape shape() const { return shape_; }
  size_t keyCount() const { return keys_.size(); }

 private:
  struct Key {
    double seconds;
    float value;
  };
  uint32_t index_;
  std::string name_;
  Shape shape_;
  std::vector<Key> keys_;  // sorted by time, no two within kSameTime
};

}  // namespace qor::host
