// host/files: whole-file reads for the sources that take a path. Paths are UTF-8 (open()
// takes them unchanged, CreateFileW as UTF-16). Only regular files are read, so a FIFO or
// a device never blocks the caller, and a size limit is checked before anything is
// allocated.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace host::files {

enum class ReadError {
  None,
  NotFound,     // missing, or a path that cannot be opened
  NotRegular,   // a directory, FIFO, device or socket
  Empty,        // zero bytes long
  TooLarge,     // longer than the caller's limit
  Short,        // fewer bytes than the file's size could be read (it shrank, or I/O failed)
  Unrecognized, // its first bytes are not what the caller reads
  Stopped,      // the caller's stop flag was raised during the read
};

// What the first bytes of a file must be for the rest to be worth reading: `accepts` sees
// the first `bytes` of it (fewer when the file is shorter). A file it turns down is not
// read any further, however large it is.
struct HeadCheck {
  size_t bytes = 0;
  std::function<bool(const uint8_t* head, size_t n)> accepts;
};

struct ReadResult {
  ReadError error = ReadError::None;
  std::vector<uint8_t> bytes;
  bool ok() const { return error == ReadError::None; }
};

// `stop`, when given, is looked at between reads of a few megabytes: a read on a worker
// thread can be called off within one of them.
ReadResult ReadWholeFile(const std::string& path, int64_t maxBytes, const HeadCheck& check = {},
                         const std::atomic<bool>* stop = nullptr);

// Makes room for `n` bytes in `bytes` ahead of reading a stream into it. Memory for many
// megabytes is offered the system's large pages where it has them: writing a fresh 4 KB
// page costs a fault, and a 592 MB file read into 4 KB pages spent most of its time there.
void ReserveForReading(std::vector<uint8_t>& bytes, size_t n);

const char* Describe(ReadError error);

}  // namespace host::files
