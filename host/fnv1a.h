// FNV-1a, 64 bits: a small, fast hash of our own data (cache file names, the property
// store's checksum). Not for anything an attacker chooses to collide.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

constexpr uint64_t kFnv1aBasis = 0xcbf29ce484222325ull;

inline uint64_t Fnv1a(const void* data, size_t n, uint64_t basis = kFnv1aBasis) {
  const auto* p = static_cast<const unsigned char*>(data);
  uint64_t h = basis;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

}  // namespace host
