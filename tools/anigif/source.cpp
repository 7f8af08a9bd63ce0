#include "tools/anigif/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#include "anigif/frames/frames.h"
#include "host/error.h"
#include "host/files/files.h"
#include "host/net/downloader.h"

namespace anigif_tool {

namespace {

// The component counts stream positions in 32 bits.
constexpr int64_t kMaxStreamBytes = std::numeric_limits<int32_t>::max();
constexpr const char* kTooLarge = "too large: files of 2 GiB or more are not loaded";
constexpr const char* kNotGif = "not a GIF: it does not start with GIF87a or GIF89a";
// The shortest download the component judges at all.
constexpr size_t kShortestDownload = 15;

bool StartsLikeGif(const uint8_t* b, size_t n) {
  if (n < 6) return false;
  char s[7] = {};
  for (int i = 0; i < 6; ++i) s[i] = char(std::tolower(b[i]));
  return std::strcmp(s, "gif87a") == 0 || std::strcmp(s, "gif89a") == 0;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads until `have` bytes are in or the stream ends; false with errno on a failure.
bool ReadUpTo(int fd, std::vector<uint8_t>& bytes, size_t& have, size_t want) {
  while (have < want) {
    const ssize_t n = ::read(fd, bytes.data() + have, want - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    have += size_t(n);
  }
  return true;
}

// Reads a whole stream: a file, a pipe or a device alike. A regular file's size only
// sizes the first buffer, since it may still grow or shrink while it is read. The
// signature is looked at before anything more than its six bytes is read.
std::string ReadStream(int fd, int64_t sizeHint, std::vector<uint8_t>& bytes, const char* emptyWords) {
  size_t have = 0;
  bytes.assign(6, 0);
  if (!ReadUpTo(fd, bytes, have, 6)) return std::strerror(errno);
  if (have == 0) return emptyWords;
  if (!StartsLikeGif(bytes.data(), have)) return kNotGif;
  size_t capacity = size_t(std::clamp<int64_t>(sizeHint + 1, 64 << 10, kMaxStreamBytes + 1));
  for (;;) {
    if (capacity > bytes.capacity()) {
      std::vector<uint8_t> larger;
      host::files::ReserveForReading(larger, capacity);
      larger.assign(bytes.begin(), bytes.begin() + ptrdiff_t(have));
      bytes.swap(larger);
    }
    bytes.resize(capacity);
    if (!ReadUpTo(fd, bytes, have, capacity)) return std::strerror(errno);
    if (have < capacity) break;
    if (int64_t(have) > kMaxStreamBytes) return kTooLarge;
    capacity = size_t(std::min<int64_t>(int64_t(capacity) * 2, kMaxStreamBytes + 1));
  }
  // The spare capacity stays: giving it back would copy the whole stream once more.
  bytes.resize(have);
  return "";
}

std::string ReadStandardInput(std::vector<uint8_t>& bytes) {
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0) return std::strerror(errno);
  // Nobody types a GIF: waiting for one on a terminal would only look like a hang.
  if (::isatty(STDIN_FILENO)) return "is a terminal, not a GIF (pipe one in, or name a file)";
  if (S_ISDIR(st.st_mode)) return "is a directory, not a GIF file";
  return ReadStream(STDIN_FILENO, S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0, bytes, "empty, not a GIF");
}

std::string ReadPath(const std::string& path, std::vector<uint8_t>& bytes) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return errno == ENOENT || path.empty() ? "no such file" : std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory, not a GIF file";
  // Pipes and character devices (/dev/stdin, <(...)) are read as streams; a block
  // device or a socket is no GIF file.
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) return "not a regular file";
  if (S_ISREG(st.st_mode) && st.st_size == 0) return "empty file, not a GIF";
  if (S_ISREG(st.st_mode) && st.st_size > kMaxStreamBytes) return kTooLarge;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return std::strerror(errno);
  if (::isatty(fd.get())) return "is a terminal, not a GIF file";
  return ReadStream(fd.get(), S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0, bytes, "empty file, not a GIF");
}

// The download as the component's remote source makes it: with the last good copy from
// the cache when the network fails, and a body that loads kept as that copy. The words
// for a failure come from the downloader.
std::string ReadAddress(const std::string& address, host::loop::MessageLoop& loop, std::vector<uint8_t>& bytes) {
  const std::shared_ptr<host::net::Downloader> downloader = host::net::Downloader::current();
  bool ended = false;
  std::string error;
  int64_t received = -1;
  std::shared_ptr<host::net::CacheOffer> offer;
  uint64_t id = 0;
  try {
    id = downloader->start(address, host::net::kReadCachedIfNetFails, loop, [&](host::net::Notice& n) {
      if (n.status == host::net::kStatusError) {
        error = n.error.empty() ? "the transfer failed" : n.error;
        ended = true;
      } else if (n.kind == host::net::Notice::Kind::Complete) {
        received = int64_t(n.value.size());
        bytes = std::move(n.value);
        offer = std::move(n.cacheOffer);
        ended = true;
      }
    });
  } catch (const host::Error& e) {
    return "download failed: " + e.description();
  }
  // The transfer ends by the downloader's own limits, or the tool by a signal.
  while (!ended && !loop.quitting()) {
    loop.processPending();
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!ended) {
    downloader->cancel(id);
    return "interrupted";
  }
  if (!error.empty()) return "download failed: " + error;
  if (size_t(received) < kShortestDownload)
    return "not a GIF: the download is only " + std::to_string(received) + " bytes long";
  if (!StartsLikeGif(bytes.data(), bytes.size())) return kNotGif;
  if (int64_t(bytes.size()) > kMaxStreamBytes) return kTooLarge;
  // As the component judges it: a stream with a frame to show is good.
  if (offer) {
    const auto frames = anigif::GifFrames::Open(bytes);
    if (frames && frames->frameCount() > 0) offer->keep();
  }
  return "";
}

}  // namespace

bool IsAddress(const std::string& source) {
  std::string scheme = source.substr(0, std::min<size_t>(source.size(), 8));
  for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  return scheme.rfind("http://", 0) == 0 || scheme.rfind("https://", 0) == 0;
}

std::string DisplayName(const std::string& source) { return source == "-" ? "standard input" : source; }

std::string ReadSource(const std::string& source, host::loop::MessageLoop& loop, std::vector<uint8_t>& bytes) {
  bytes.clear();
  std::string why;
  if (source == "-") why = ReadStandardInput(bytes);
  else if (IsAddress(source)) why = ReadAddress(source, loop, bytes);
  else why = ReadPath(source, bytes);
  if (!why.empty()) {
    bytes.clear();
    bytes.shrink_to_fit();
  }
  return why;
}

}  // namespace anigif_tool
