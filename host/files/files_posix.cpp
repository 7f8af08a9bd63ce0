// Whole-file reads on POSIX systems: the UTF-8 path goes to open() unchanged.
#include "host/files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

ReadResult ReadWholeFile(const std::string& path, int64_t maxBytes) {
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
  r.bytes.resize(size_t(size));
  int64_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd.get(), r.bytes.data() + done, size_t(size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  if (done < size) {
    r.bytes.clear();
    r.bytes.shrink_to_fit();
    r.error = ReadError::Short;
  }
  return r;
}

}  // namespace host::files
