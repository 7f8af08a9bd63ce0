#include "host/net/cache.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "host/files/files.h"
#include "host/fnv1a.h"

namespace host::net {

using namespace cache_files;

namespace {

// File layout: magic "UMBXBODY", the address length as 4 bytes little-endian, the
// address, then the body to the end of the file.
constexpr char kMagic[8] = {'U', 'M', 'B', 'X', 'B', 'O', 'D', 'Y'};
constexpr size_t kHeader = sizeof kMagic + 4;

bool WriteBody(FileHandle file, const std::string& address, const std::vector<uint8_t>& body) {
  const uint32_t n = uint32_t(address.size());
  const uint8_t length[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  return WriteAll(file, kMagic, sizeof kMagic) && WriteAll(file, length, 4) &&
         WriteAll(file, address.data(), address.size()) && WriteAll(file, body.data(), body.size()) && Flush(file);
}

// The offers of this process not yet kept or dropped, by temporary path. A program ended
// by a signal never runs the code that would drop them (a worker still writing one, a
// notice holding one in a loop's queue), so DropCacheOffers() removes them from here.
// Process-wide because the end it serves is.
struct LiveOffers {
  std::mutex m;
  bool closed = false;
  std::map<std::string, FileHandle> files;

  static LiveOffers& instance() {
    static LiveOffers offers;
    return offers;
  }
  // Made and noted in one step, so that an end never misses a file made just before it.
  FileHandle create(const std::string& target, std::string& temp) {
    std::lock_guard lock(m);
    if (closed) return kNoFile;
    const FileHandle file = CreateHeld(target, temp);
    if (file != kNoFile) files[temp] = file;
    return file;
  }
  // False when the file was removed by the end meanwhile.
  bool forget(const std::string& temp) { return files.erase(temp) == 1; }
};

}  // namespace

void DropCacheOffers() {
  LiveOffers& offers = LiveOffers::instance();
  std::lock_guard lock(offers.m);
  offers.closed = true;
  for (const auto& [temp, file] : offers.files) Abandon(file, temp);
  offers.files.clear();
}

std::string BodyCache::pathFor(const std::string& address) const {
  char name[32];
  const uint64_t hash = Fnv1a(address.data(), address.size());
  std::snprintf(name, sizeof name, "%016llx.body", static_cast<unsigned long long>(hash));
  return folder_ + "/" + name;
}

bool BodyCache::store(const std::string& address, const std::vector<uint8_t>& body) const {
  const auto staged = stage(address, body);
  return staged && staged->keep();
}

std::shared_ptr<StagedBody> BodyCache::stage(const std::string& address, const std::vector<uint8_t>& body) const {
  if (!MakeFolders(folder_)) return nullptr;
  tidy();
  const std::string target = pathFor(address);
  std::string temp;
  const FileHandle file = LiveOffers::instance().create(target, temp);
  if (file == kNoFile) return nullptr;
  auto staged = std::make_shared<StagedBody>(*this, std::move(temp), target, file);
  if (!WriteBody(file, address, body)) return nullptr;
  return staged;
}

StagedBody::~StagedBody() {
  if (kept_) {
    Release(file_);
    return;
  }
  LiveOffers& offers = LiveOffers::instance();
  std::lock_guard lock(offers.m);
  if (offers.forget(temp_)) Discard(file_, temp_);
  else Release(file_);
}

bool StagedBody::keep() {
  if (kept_) return true;
  {
    LiveOffers& offers = LiveOffers::instance();
    std::lock_guard lock(offers.m);
    if (!offers.forget(temp_)) return false;
    kept_ = Replace(file_, temp_, target_);
    if (!kept_) offers.files[temp_] = file_;
  }
  if (kept_) cache_.tidy(target_);
  return kept_;
}

std::optional<std::vector<uint8_t>> BodyCache::load(const std::string& address, int64_t maxBytes) const {
  // No folder (no home to put it in): nothing was kept, and a path of the root is no copy.
  if (folder_.empty()) return std::nullopt;
  tidy();
  const std::string path = pathFor(address);
  const int64_t limit = maxBytes + int64_t(kHeader) + int64_t(address.size());
  const files::HeadCheck ours{sizeof kMagic, [](const uint8_t* head, size_t n) {
                                return n == sizeof kMagic && std::memcmp(head, kMagic, n) == 0;
                              }};
  files::ReadResult r = files::ReadWholeFile(path, limit, ours);
  if (!r.ok() || r.bytes.size() < kHeader + address.size()) return std::nullopt;
  const uint8_t* p = r.bytes.data();
  if (std::memcmp(p, kMagic, sizeof kMagic) != 0) return std::nullopt;
  const uint32_t n = uint32_t(p[8]) | uint32_t(p[9]) << 8 | uint32_t(p[10]) << 16 | uint32_t(p[11]) << 24;
  if (n != address.size() || std::memcmp(p + kHeader, address.data(), n) != 0) return std::nullopt;
  r.bytes.erase(r.bytes.begin(), r.bytes.begin() + long(kHeader + n));
  // Used now: the budget removes the copies used longest ago first.
  MarkUsed(path);
  return std::move(r.bytes);
}

namespace {

// "0123456789abcdef.body" is a copy; the same followed by ".XXXXXX", a temporary file.
enum class Kind { Other, Copy, Temporary };

Kind Classify(const std::string& name) {
  if (name.size() < 21) return Kind::Other;
  for (int i = 0; i < 16; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return Kind::Other;
  if (name.compare(16, 5, ".body") != 0) return Kind::Other;
  if (name.size() == 21) return Kind::Copy;
  return name[21] == '.' && name.size() == 28 ? Kind::Temporary : Kind::Other;
}

}  // namespace

void BodyCache::tidy(const std::string& spare) const {
  Folder folder(folder_);
  if (!folder.opened()) return;
  std::vector<Folder::Entry> copies;
  int64_t total = 0;
  Folder::Entry e;
  while (folder.next(e)) {
    if (!e.regular) continue;
    const Kind kind = Classify(e.name);
    if (kind == Kind::Temporary) folder.removeIfAbandoned(e.name);
    if (kind != Kind::Copy) continue;
    total += e.bytes;
    copies.push_back(std::move(e));
  }
  std::sort(copies.begin(), copies.end(), [](const Folder::Entry& a, const Folder::Entry& b) { return a.used < b.used; });
  for (const Folder::Entry& c : copies) {
    if (total <= budget_) break;
    if (folder_ + "/" + c.name == spare) continue;
    if (folder.remove(c.name)) total -= c.bytes;
  }
}

}  // namespace host::net
