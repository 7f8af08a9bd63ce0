#include "host/net/cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/files/files.h"
#include "host/fnv1a.h"

namespace host::net {

namespace {

// File layout: magic "UMBXBODY", the address length as 4 bytes little-endian, the
// address, then the body to the end of the file.
constexpr char kMagic[8] = {'U', 'M', 'B', 'X', 'B', 'O', 'D', 'Y'};
constexpr size_t kHeader = sizeof kMagic + 4;

// mkdir -p, private to the user.
bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return false;
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i != folder.size() && folder[i] != '/') continue;
    const std::string part = folder.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

}  // namespace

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
  std::string temp = target + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return nullptr;
  const uint32_t n = uint32_t(address.size());
  const uint8_t length[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  const bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && WriteAll(fd, kMagic, sizeof kMagic) &&
                  WriteAll(fd, length, 4) && WriteAll(fd, address.data(), address.size()) &&
                  WriteAll(fd, body.data(), body.size()) && ::fsync(fd) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    ::close(fd);
    return nullptr;
  }
  return std::make_shared<StagedBody>(*this, std::move(temp), target, fd);
}

StagedBody::~StagedBody() {
  // Unlinked before the lock goes, so that no one ever sees it abandoned.
  if (!kept_) ::unlink(temp_.c_str());
  ::close(lockFd_);
}

bool StagedBody::keep() {
  if (kept_) return true;
  kept_ = ::rename(temp_.c_str(), target_.c_str()) == 0;
  if (kept_) cache_.tidy(target_);
  return kept_;
}

std::optional<std::vector<uint8_t>> BodyCache::load(const std::string& address, int64_t maxBytes) const {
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
  ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0);
  return std::move(r.bytes);
}

namespace {

// "0123456789abcdef.body" is a copy; the same followed by ".XXXXXX", a temporary file.
enum class Entry { Other, Copy, Temporary };

Entry Classify(const char* name) {
  for (int i = 0; i < 16; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return Entry::Other;
  if (std::strncmp(name + 16, ".body", 5) != 0) return Entry::Other;
  if (name[21] == 0) return Entry::Copy;
  return name[21] == '.' && std::strlen(name + 22) == 6 ? Entry::Temporary : Entry::Other;
}

// A temporary file that nobody holds locked: its writer has ended without finishing.
bool Abandoned(int dir, const char* name) {
  const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

}  // namespace

void BodyCache::tidy(const std::string& spare) const {
  DIR* d = ::opendir(folder_.c_str());
  if (!d) return;
  const int dir = ::dirfd(d);
  struct Copy {
    std::string name;
    int64_t bytes;
    timespec used;
  };
  std::vector<Copy> copies;
  int64_t total = 0;
  while (const dirent* e = ::readdir(d)) {
    const Entry kind = Classify(e->d_name);
    if (kind == Entry::Temporary) {
      if (Abandoned(dir, e->d_name)) ::unlinkat(dir, e->d_name, 0);
      continue;
    }
    struct stat st {};
    if (kind != Entry::Copy || ::fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    copies.push_back({e->d_name, int64_t(st.st_size), st.st_mtim});
    total += int64_t(st.st_size);
  }
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    return a.used.tv_sec != b.used.tv_sec ? a.used.tv_sec < b.used.tv_sec : a.used.tv_nsec < b.used.tv_nsec;
  });
  for (const Copy& c : copies) {
    if (total <= budget_) break;
    if (folder_ + "/" + c.name == spare) continue;
    if (::unlinkat(dir, c.name.c_str(), 0) == 0) total -= c.bytes;
  }
  ::closedir(d);
}

}  // namespace host::net
