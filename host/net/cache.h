// host/net: the folder of last good bodies behind kReadCachedIfNetFails. One file per
// address, named by a hash of it and holding the address itself, so that two addresses
// with the same hash never serve each other's body. Files are replaced atomically: a
// reader sees the old body or the new one, never a mixture.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host::net {

class BodyCache {
 public:
  explicit BodyCache(std::string folder) : folder_(std::move(folder)) {}
  // Keeps `body` as the last good one of `address`. False when it cannot be written; the
  // previous copy, if any, is then left as it was.
  bool store(const std::string& address, const std::vector<uint8_t>& body) const;
  // The body kept for `address`, unless none is, it is damaged or longer than maxBytes.
  std::optional<std::vector<uint8_t>> load(const std::string& address, int64_t maxBytes) const;
  // Where the body of `address` is kept.
  std::string pathFor(const std::string& address) const;

 private:
  std::string folder_;
};

}  // namespace host::net
