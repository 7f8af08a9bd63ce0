#include "host/net/cache.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>

#include "host/files/files.h"
#include "host/fnv1a.h"

namespace host::net {

using namespace cache_files;

namespace {

// File layout: magic "UMBXBODY", the address length as 4 bytes little-endian, the
// address, then the body to the end of the file. A copy with validators has the magic
// "UMBXBODV" and, between the address and the body, the entity tag and the last
// modification date, each as a 4-byte little-endian length and its bytes.
constexpr char kMagic[8] = {'U', 'M', 'B', 'X', 'B', 'O', 'D', 'Y'};
constexpr char kMagicValidated[8] = {'U', 'M', 'B', 'X', 'B', 'O', 'D', 'V'};
constexpr size_t kHeader = sizeof kMagic + 4;
// Longer validators are not kept: no server needs them, and the head stays cheap to read.
constexpr size_t kMaxValidator = 1024;

void PutLength(std::vector<uint8_t>& out, size_t n) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(n >> (8 * i)));
}

std::vector<uint8_t> Head(const std::string& address, const Validators& v) {
  const bool validated = !v.empty() && v.etag.size() <= kMaxValidator && v.lastModified.size() <= kMaxValidator;
  const char* magic = validated ? kMagicValidated : kMagic;
  std::vector<uint8_t> head(magic, magic + 8);
  PutLength(head, address.size());
  head.insert(head.end(), address.begin(), address.end());
  if (validated) {
    for (const std::string* field : {&v.etag, &v.lastModified}) {
      PutLength(head, field->size());
      head.insert(head.end(), field->begin(), field->end());
    }
  }
  return head;
}

bool WriteBody(FileHandle file, const std::string& address, const Validators& v, const std::vector<uint8_t>& body) {
  const std::vector<uint8_t> head = Head(address, v);
  return WriteAll(file, head.data(), head.size()) && WriteAll(file, body.data(), body.size()) && Flush(file);
}

bool IsMagic(const uint8_t* p, size_t n) {
  return n >= 8 && (std::memcmp(p, kMagic, 8) == 0 || std::memcmp(p, kMagicValidated, 8) == 0);
}

// Reads a 4-byte little-endian length and that many bytes at `at`; false past `n`.
bool TakeField(const uint8_t* p, size_t n, size_t& at, std::string& out) {
  if (n - at < 4) return false;
  const size_t length = size_t(p[at]) | size_t(p[at + 1]) << 8 | size_t(p[at + 2]) << 16 | size_t(p[at + 3]) << 24;
  at += 4;
  if (n - at < length) return false;
  out.assign(reinterpret_cast<const char*>(p + at), length);
  at += length;
  return true;
}

// Where the body starts in a file of `address` (its validators into `v`), or 0 when the
// head is damaged or written for another address.
size_t ParseHead(const uint8_t* p, size_t n, const std::string& address, Validators& v) {
  if (!IsMagic(p, n)) return 0;
  size_t at = 8;
  std::string named;
  if (!TakeField(p, n, at, named) || named != address) return 0;
  if (std::memcmp(p, kMagicValidated, 8) == 0 && !(TakeField(p, n, at, v.etag) && TakeField(p, n, at, v.lastModified)))
    return 0;
  return at;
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

bool BodyCache::store(const std::string& address, const std::vector<uint8_t>& body, const Validators& validators) const {
  const auto staged = stage(address, body, validators);
  return staged && staged->keep();
}

std::shared_ptr<StagedBody> BodyCache::stage(const std::string& address, const std::vector<uint8_t>& body,
                                             const Validators& validators) const {
  if (!MakeFolders(folder_)) return nullptr;
  tidy();
  const std::string target = pathFor(address);
  std::string temp;
  const FileHandle file = LiveOffers::instance().create(target, temp);
  if (file == kNoFile) return nullptr;
  auto staged = std::make_shared<StagedBody>(*this, std::move(temp), target, file);
  if (!WriteBody(file, address, validators, body)) return nullptr;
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
  const int64_t limit = maxBytes + int64_t(kHeader + address.size() + 8 + 2 * kMaxValidator);
  const files::HeadCheck ours{sizeof kMagic, IsMagic};
  files::ReadResult r = files::ReadWholeFile(path, limit, ours);
  Validators ignored;
  const size_t start = r.ok() ? ParseHead(r.bytes.data(), r.bytes.size(), address, ignored) : 0;
  if (start == 0 || int64_t(r.bytes.size() - start) > maxBytes) return std::nullopt;
  r.bytes.erase(r.bytes.begin(), r.bytes.begin() + long(start));
  // Used now: the budget removes the copies used longest ago first.
  MarkUsed(path);
  return std::move(r.bytes);
}

Validators BodyCache::validators(const std::string& address) const {
  if (folder_.empty()) return {};
  // Only the head is wanted: the check sees it and turns the rest of the file down.
  std::vector<uint8_t> head;
  const files::HeadCheck look{kHeader + address.size() + 8 + 2 * kMaxValidator, [&](const uint8_t* p, size_t n) {
                                head.assign(p, p + n);
                                return false;
                              }};
  files::ReadWholeFile(pathFor(address), std::numeric_limits<int64_t>::max(), look);
  Validators v;
  if (ParseHead(head.data(), head.size(), address, v) == 0) return {};
  return v;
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
