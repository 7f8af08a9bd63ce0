#include "host/files/files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace host::files {

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { if (fd_ >= 0) ::close(fd_); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads up to n bytes from the file's current position; fewer only at its end or on an
// error.
size_t ReadUpTo(int fd, uint8_t* into, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(fd, into + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += size_t(got);
  }
  return done;
}

}  // namespace

ReadResult ReadWholeFile(const std::string& path, int64_t maxBytes, const HeadCheck& check,
                         const std::atomic<bool>* stop) {
  ReadResult r;
  if (path.empty() || path.find('\0') != std::string::npos) {
    r.error = ReadError::NotFound;
    return r;
  }
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    r.error = ReadError::NotFound;
    return r;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    r.error = ReadError::NotRegular;
    return r;
  }
  const int64_t size = int64_t(st.st_size);
  if (size == 0) {
    r.error = ReadError::Empty;
    return r;
  }
  if (size > maxBytes) {
    r.error = ReadError::TooLarge;
    return r;
  }
  // The head is judged before the whole file is allocated, let alone read.
  std::vector<uint8_t> head;
  if (check.accepts) {
    head.resize(size_t(std::min<int64_t>(int64_t(check.bytes), size)));
    head.resize(ReadUpTo(fd.get(), head.data(), head.size()));
    if (!check.accepts(head.data(), head.size())) {
      r.error = ReadError::Unrecognized;
      return r;
    }
  }
  ReserveForReading(r.bytes, size_t(size));
  r.bytes.assign(head.begin(), head.end());
  // A few megabytes at a time: the room is cleared and filled while it is still in the
  // cache, and a stop is heard within one of them.
  constexpr size_t kChunk = size_t{8} << 20;
  size_t done = head.size();
  while (done < size_t(size)) {
    if (stop && stop->load(std::memory_order_relaxed)) {
      r.bytes.clear();
      r.bytes.shrink_to_fit();
      r.error = ReadError::Stopped;
      return r;
    }
    const size_t want = std::min(kChunk, size_t(size) - done);
    r.bytes.resize(done + want);
    const size_t got = ReadUpTo(fd.get(), r.bytes.data() + done, want);
    done += got;
    if (got < want) break;
  }
  if (int64_t(done) < size) {
    r.bytes.clear();
    r.bytes.shrink_to_fit();
    r.error = ReadError::Short;
  }
  return r;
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

const char* Describe(ReadError error) {
  switch (error) {
    case ReadError::None: return "read";
    case ReadError::NotFound: return "cannot be opened";
    case ReadError::NotRegular: return "not a regular file";
    case ReadError::Empty: return "empty";
    case ReadError::TooLarge: return "too large";
    case ReadError::Short: return "could not be read in full";
    case ReadError::Unrecognized: return "not of the kind expected";
    case ReadError::Stopped: return "stopped";
  }
  return "unknown";
}

}  // namespace host::files
