#include "host/net/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  if (!MakeFolders(folder_)) return false;
  const std::string target = pathFor(address);
  std::string temp = target + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  const uint32_t n = uint32_t(address.size());
  const uint8_t length[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
  bool ok = WriteAll(fd, kMagic, sizeof kMagic) && WriteAll(fd, length, 4) &&
            WriteAll(fd, address.data(), address.size()) && WriteAll(fd, body.data(), body.size()) &&
            ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

std::optional<std::vector<uint8_t>> BodyCache::load(const std::string& address, int64_t maxBytes) const {
  const int64_t limit = maxBytes + int64_t(kHeader) + int64_t(address.size());
  files::ReadResult r = files::ReadWholeFile(pathFor(address), limit);
  if (!r.ok() || r.bytes.size() < kHeader + address.size()) return std::nullopt;
  const uint8_t* p = r.bytes.data();
  if (std::memcmp(p, kMagic, sizeof kMagic) != 0) return std::nullopt;
  const uint32_t n = uint32_t(p[8]) | uint32_t(p[9]) << 8 | uint32_t(p[10]) << 16 | uint32_t(p[11]) << 24;
  if (n != address.size() || std::memcmp(p + kHeader, address.data(), n) != 0) return std::nullopt;
  r.bytes.erase(r.bytes.begin(), r.bytes.begin() + long(kHeader + n));
  return std::move(r.bytes);
}

}  // namespace host::net
