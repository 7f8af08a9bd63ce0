// Small geometry helpers shared by painting, layout and the repaint of changed areas.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "anigif/core/records.h"

namespace anigif {

// Nearest integer, halves to even, held within 32 bits (NaN gives 0).
inline int32_t Nearest(double v) {
  if (std::isnan(v)) return 0;
  return int32_t(std::clamp(std::nearbyint(v), double(INT32_MIN), double(INT32_MAX)));
}

// A draw rectangle whose far edges 32-bit arithmetic can still reach: a rectangle
// pushed beyond them by an offset is off every surface, and stays off where it is held.
inline DrawRect Reachable(int32_t left, int32_t top, int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  return {std::min(left, INT32_MAX - width), std::min(top, INT32_MAX - height), width, height};
}

// Sets a value for the length of a scope and puts the old one back however the scope
// ends, an exception included.
template <typename T>
class ScopedValue {
 public:
  ScopedValue(T& field, T value) : field_(field), old_(field) { field_ = value; }
  ~ScopedValue() { field_ = old_; }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;

 private:
  T& field_;
  T old_;
};

}  // namespace anigif
