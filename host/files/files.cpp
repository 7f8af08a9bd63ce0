#include "host/files/files.h"

#include <algorithm>

#include "host/files/open_file.h"

namespace host::files {

ReadResult ReadWholeFile(const std::string& path, int64_t maxBytes, const HeadCheck& check,
                         const std::atomic<bool>* stop) {
  ReadResult r;
  if (path.empty() || path.find('\0') != std::string::npos) {
    r.error = ReadError::NotFound;
    return r;
  }
  OpenFile file;
  int64_t size = 0;
  r.error = file.Open(path, size);
  if (!r.ok()) return r;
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
    head.resize(file.ReadUpTo(head.data(), head.size()));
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
    const size_t got = file.ReadUpTo(r.bytes.data() + done, want);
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
