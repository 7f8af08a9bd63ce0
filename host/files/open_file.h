// The one piece of a whole-file read that differs between systems: opening a path as a
// regular file, its size, and reading from its current position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/files/files.h"

namespace host::files {

class OpenFile {
 public:
  OpenFile() = default;
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // Opens `path` (UTF-8, no NUL) for reading: NotFound when it cannot be opened,
  // NotRegular when it is no regular file; on success `size` is its length in bytes.
  ReadError Open(const std::string& path, int64_t& size);
  // Up to n bytes from the current position; fewer only at the end or on an error.
  size_t ReadUpTo(uint8_t* into, size_t n);

 private:
  intptr_t handle_ = -1;
};

}  // namespace host::files
