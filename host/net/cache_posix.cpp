// The body cache's files on POSIX systems. A temporary file is held by an exclusive
// flock(): a tidying cache that can take the lock knows its writer has ended.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "host/net/cache_files.h"
#include "host/net/downloader.h"

namespace host::net {

std::string CacheFolder(const Settings& settings) {
  if (!settings.cacheDir.empty()) return settings.cacheDir;
  // A relative XDG_CACHE_HOME is invalid and ignored.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') return std::string(xdg) + "/umbrex";
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home) + "/.cache/umbrex";
  return {};
}

namespace cache_files {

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

// The file is visible under its name before it is locked: in that moment another
// process's tidy may take the lock and remove it as abandoned. That tidy removes it while it
// holds the lock, so once our lock is taken the file is either ours or already gone from
// the folder; when gone (or when the tidy still holds it), a new name is tried.
FileHandle CreateHeld(const std::string& target, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return kNoFile;
    struct stat st {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
    ::close(fd);
  }
  return kNoFile;
}

bool WriteAll(FileHandle file, const void* data, size_t n) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    const ssize_t w = ::write(int(file), p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

bool Flush(FileHandle file) { return ::fsync(int(file)) == 0; }

// The lock stays until the offer goes: the name is the copy's now, and a lock on a copy
// keeps nothing from happening to it.
bool Replace(FileHandle&, const std::string& temp, const std::string& target) {
  return ::rename(temp.c_str(), target.c_str()) == 0;
}

void Discard(FileHandle file, const std::string& temp) {
  ::unlink(temp.c_str());
  Release(file);
}

void Abandon(FileHandle, const std::string& temp) { ::unlink(temp.c_str()); }

void Release(FileHandle file) {
  if (file != kNoFile) ::close(int(file));
}

void MarkUsed(const std::string& path) { ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0); }

// Entries are reached through the folder's descriptor, so that they stay in the folder
// that was listed whatever happens to its path meanwhile.
struct Folder::State {
  DIR* dir = nullptr;
};

Folder::Folder(const std::string& path) : state_(std::make_unique<State>()) { state_->dir = ::opendir(path.c_str()); }

Folder::~Folder() {
  if (state_->dir) ::closedir(state_->dir);
}

bool Folder::opened() const { return state_->dir != nullptr; }

bool Folder::next(Entry& entry) {
  if (!state_->dir) return false;
  while (const dirent* e = ::readdir(state_->dir)) {
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
    struct stat st {};
    const bool found = ::fstatat(::dirfd(state_->dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    entry.name = e->d_name;
    entry.regular = found && S_ISREG(st.st_mode);
    entry.bytes = found ? int64_t(st.st_size) : 0;
    entry.used = found ? int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : 0;
    return true;
  }
  return false;
}

// A temporary file that nobody holds locked: its writer has ended without finishing. It is
// removed under the lock, and only while the name is still the file that was locked: a
// writer that locks the name just after must find it gone, never lose it later.
void Folder::removeIfAbandoned(const std::string& name) {
  const int dir = ::dirfd(state_->dir);
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  struct stat held {}, named {};
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 &&
      ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino)
    ::unlinkat(dir, name.c_str(), 0);
  ::close(fd);
}

bool Folder::remove(const std::string& name) { return ::unlinkat(::dirfd(state_->dir), name.c_str(), 0) == 0; }

}  // namespace cache_files
}  // namespace host::net
