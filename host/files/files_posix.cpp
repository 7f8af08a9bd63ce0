// Opening files on POSIX systems: the UTF-8 path goes to open() unchanged.
#include "host/files/open_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace host::files {

OpenFile::~OpenFile() {
  if (handle_ >= 0) ::close(int(handle_));
}

ReadError OpenFile::Open(const std::string& path, int64_t& size) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return ReadError::NotFound;
  handle_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return ReadError::NotRegular;
  size = int64_t(st.st_size);
  return ReadError::None;
}

size_t OpenFile::ReadUpTo(uint8_t* into, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(int(handle_), into + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += size_t(got);
  }
  return done;
}

// The C library maps a block of many megabytes afresh, so its 2 MB-aligned interior can
// be offered large pages before the first byte is written to it (a 592 MB GIF read here:
// about 3 s in 4 KB pages, 0.8 s in 2 MB ones).
void ReserveForReading(std::vector<uint8_t>& bytes, size_t n) {
  bytes.reserve(n);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  if (bytes.capacity() < 8 * kLargePage) return;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(bytes.data()) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(bytes.data()) + bytes.capacity()) & ~(kLargePage - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
}

}  // namespace host::files
