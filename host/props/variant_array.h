// host/props: an array as a program hands it to a control's method: the size of one
// element, the bounds of each dimension (any lower bound) and the element memory, the
// first dimension varying fastest. Either it owns its elements, or it describes memory
// the caller keeps alive. A default-made one is a variable that holds no array.
//
// A host program makes one to pass bytes to a method that takes an array (ucAniGIF's
// LoadAnimatedGIF_Array): VariantArray::View(bytes.data(), 1, {{0, uint32_t(bytes.size())}})
// over bytes it keeps alive for the call.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <vector>

#include "host/error.h"

namespace host::props {

struct ArrayBound {
  int32_t lower = 0;
  uint32_t count = 0;
};

class VariantArray {
 public:
  VariantArray() = default;

  // Zeroed elements of `elementSize` bytes for the given bounds.
  VariantArray(uint32_t elementSize, std::vector<ArrayBound> bounds)
      : elementSize_(elementSize), bounds_(std::move(bounds)) {
    const uint64_t n = ByteSize(elementSize_, bounds_);
    if (n > std::numeric_limits<size_t>::max() / 2) throw Error(kErrOutOfMemory, "VariantArray", "Out of memory");
    owned_.assign(size_t(n), 0);
    data_ = owned_.data();
    holds_ = true;
  }

  // One dimension of T from `lower` on, holding `items`.
  template <typename T>
  static VariantArray Of(std::initializer_list<T> items, int32_t lower = 0) {
    static_assert(std::is_trivially_copyable_v<T>);
    VariantArray a(sizeof(T), {{lower, uint32_t(items.size())}});
    if (items.size()) std::memcpy(a.owned_.data(), items.begin(), items.size() * sizeof(T));
    return a;
  }

  // Describes `data`, which the caller keeps alive and which holds ByteSize() bytes.
  static VariantArray View(const void* data, uint32_t elementSize, std::vector<ArrayBound> bounds) {
    VariantArray a;
    a.elementSize_ = elementSize;
    a.bounds_ = std::move(bounds);
    a.data_ = static_cast<const uint8_t*>(data);
    a.holds_ = true;
    return a;
  }

  VariantArray(const VariantArray& o) { *this = o; }
  VariantArray& operator=(const VariantArray& o) {
    if (this == &o) return *this;
    elementSize_ = o.elementSize_;
    bounds_ = o.bounds_;
    holds_ = o.holds_;
    owned_ = o.owned_;
    data_ = o.data_ == o.owned_.data() ? owned_.data() : o.data_;
    return *this;
  }

  bool holdsArray() const { return holds_; }
  size_t dimensions() const { return bounds_.size(); }
  const ArrayBound& bound(size_t dimension) const { return bounds_[dimension]; }
  uint32_t elementSize() const { return elementSize_; }
  // Bytes of element memory, in 64 bits: a product of large bounds never wraps (it
  // saturates at the largest value).
  uint64_t byteSize() const { return ByteSize(elementSize_, bounds_); }
  const uint8_t* data() const { return data_; }

  // The element at the given indices (one per dimension), of an array that owns its memory.
  template <typename T>
  T get(std::initializer_list<int32_t> index) const {
    T v;
    std::memcpy(&v, owned_.data() + Offset(index, sizeof(T)), sizeof(T));
    return v;
  }
  template <typename T>
  void set(std::initializer_list<int32_t> index, T value) {
    std::memcpy(owned_.data() + Offset(index, sizeof(T)), &value, sizeof(T));
  }

 private:
  size_t Offset(std::initializer_list<int32_t> index, size_t size) const {
    if (index.size() != bounds_.size() || size != elementSize_ || owned_.empty())
      throw Error(kErrSubscript, "VariantArray", "Subscript out of range");
    uint64_t element = 0, stride = 1;
    size_t d = 0;
    for (int32_t i : index) {
      const int64_t k = int64_t(i) - bounds_[d].lower;
      if (k < 0 || k >= int64_t(bounds_[d].count)) throw Error(kErrSubscript, "VariantArray", "Subscript out of range");
      element += uint64_t(k) * stride;
      stride *= bounds_[d++].count;
    }
    return size_t(element * elementSize_);
  }

  static uint64_t ByteSize(uint32_t elementSize, const std::vector<ArrayBound>& bounds) {
    if (bounds.empty()) return 0;
    uint64_t n = elementSize;
    for (const ArrayBound& b : bounds)
      if (__builtin_mul_overflow(n, uint64_t(b.count), &n)) return std::numeric_limits<uint64_t>::max();
    return n;
  }

  uint32_t elementSize_ = 0;
  std::vector<ArrayBound> bounds_;
  std::vector<uint8_t> owned_;
  const uint8_t* data_ = nullptr;
  bool holds_ = false;
};

}  // namespace host::props
