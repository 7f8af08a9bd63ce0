// An array with bounds of its own, as the control's members take and return them.
// A host program makes one to hand palette entries to ucAniGIF::SetPalette and
// receives one from GetPalette; lbound() and ubound() give its bounds, a(i) an entry.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/error.h"

namespace anigif {

// Positions lbound() .. ubound(). The control's stream and frame arrays are 1-based; a
// caller's array keeps whatever lower bound it was made with (0, 1, -5 ...). No storage
// means empty.
template <typename T>
class Array1 {
 public:
  Array1() = default;
  // Positions lower .. lower + items.size() - 1.
  Array1(int32_t lower, std::vector<T> items) { assign(lower, std::move(items)); }

  bool empty() const { return items_.empty(); }
  int32_t lbound() const { return first_; }
  int32_t ubound() const { return int32_t(int64_t(first_) + int64_t(items_.size()) - 1); }
  int32_t count() const { return int32_t(items_.size()); }
  // Positions lower .. upper, each T{}; no storage when upper < lower.
  void resize(int32_t upper, int32_t lower = 1) {
    first_ = lower;
    items_.assign(size_t(std::max<int64_t>(0, int64_t(upper) - lower + 1)), T{});
  }
  void assign(int32_t lower, std::vector<T> items) {
    if (int64_t(lower) + int64_t(items.size()) - 1 > INT32_MAX)
      throw host::Error(host::kErrSubscript, "ucAniGIF", "Subscript out of range");
    first_ = lower;
    items_ = std::move(items);
  }
  void erase() { items_.clear(); items_.shrink_to_fit(); first_ = 1; }
  T& operator()(int32_t i) { return items_[size_t(int64_t(i) - first_)]; }
  const T& operator()(int32_t i) const { return items_[size_t(int64_t(i) - first_)]; }
  T* data() { return items_.data(); }
  const T* data() const { return items_.data(); }
  std::vector<T>& raw() { return items_; }
  const std::vector<T>& raw() const { return items_; }

 private:
  int32_t first_ = 1;
  std::vector<T> items_;
};

}  // namespace anigif
