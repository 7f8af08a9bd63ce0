// host/net: the folder of last good bodies behind kReadCachedIfNetFails. One file per
// address, named by a hash of it and holding the address itself, so that two addresses
// with the same hash never serve each other's body. Files are replaced atomically: a
// reader sees the old body or the new one, never a mixture.
//
// A body fresh from the network is only offered (stage()): written beside the copy, it
// replaces it when the reader has found it good (StagedBody::keep()). A captive portal's
// page or a damaged file answered with 200 thus never takes the place of the last body
// that worked.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/net/cache_files.h"
#include "host/net/downloader.h"

namespace host::net {

class StagedBody;

// What a server said of a body that lets a later read ask it whether the body changed
// (If-None-Match, If-Modified-Since), kept with the copy.
struct Validators {
  std::string etag, lastModified;
  bool empty() const { return etag.empty() && lastModified.empty(); }
  bool operator==(const Validators&) const = default;
};

// Each use also tidies the folder: temporary files that no live transfer is writing (a
// program ended by a signal mid-write leaves one) go, and while the copies together
// exceed the budget, the least recently used go first.
class BodyCache {
 public:
  static constexpr int64_t kDefaultBudget = Settings::kDefaultCacheMaxBytes;
  explicit BodyCache(std::string folder, int64_t budgetBytes = kDefaultBudget)
      : folder_(std::move(folder)), budget_(budgetBytes) {}
  // Keeps `body` as the last good one of `address`. False when it cannot be written; the
  // previous copy, if any, is then left as it was.
  bool store(const std::string& address, const std::vector<uint8_t>& body, const Validators& validators = {}) const;
  // Writes `body` beside the copy of `address` without replacing it; null when it cannot
  // be written.
  std::shared_ptr<StagedBody> stage(const std::string& address, const std::vector<uint8_t>& body,
                                    const Validators& validators = {}) const;
  // The body kept for `address`, unless none is, it is damaged or longer than maxBytes.
  std::optional<std::vector<uint8_t>> load(const std::string& address, int64_t maxBytes) const;
  // The validators kept with the copy of `address`, read without its body; empty when
  // there is no copy or the server gave none.
  Validators validators(const std::string& address) const;
  // Where the body of `address` is kept.
  std::string pathFor(const std::string& address) const;
  // Removes abandoned temporary files, then the least recently used copies while all of
  // them together exceed the budget; `spare` (a copy's path) is never removed.
  void tidy(const std::string& spare = {}) const;

 private:
  std::string folder_;
  int64_t budget_;
};

// The cache's offer: while it lives, its file is held open (locked on POSIX systems, open
// without sharing its deletion on Windows), which tells a tidying cache (in this process
// or another) that it is not abandoned.
class StagedBody : public CacheOffer {
 public:
  StagedBody(BodyCache cache, std::string temp, std::string target, cache_files::FileHandle file)
      : cache_(std::move(cache)), temp_(std::move(temp)), target_(std::move(target)), file_(file) {}
  // Removes the staged file unless it was kept: the previous copy stays.
  ~StagedBody() override;
  StagedBody(const StagedBody&) = delete;
  StagedBody& operator=(const StagedBody&) = delete;
  bool keep() override;

 private:
  BodyCache cache_;
  std::string temp_, target_;
  cache_files::FileHandle file_;
  bool kept_ = false;
};

}  // namespace host::net
