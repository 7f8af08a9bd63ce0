// host/files: whole-file reads for the sources that take a path. Paths are UTF-8 (open()
// takes them unchanged, CreateFileW as UTF-16). Only regular files are read, so a FIFO or
// a device never blocks the caller, and a size limit is checked before anything is
// allocated.
#pragma once

#include <cstdint>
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
};

struct ReadResult {
  ReadError error = ReadError::None;
  std::vector<uint8_t> bytes;
  bool ok() const { return error == ReadError::None; }
};

ReadResult ReadWholeFile(const std::string& path, int64_t maxBytes);

const char* Describe(ReadError error);

}  // namespace host::files
