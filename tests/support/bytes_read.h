// How many bytes this process has had from read() so far, from the kernel's own count:
// a test can tell that a large file was turned down on its first bytes, not read whole.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace test_support {

// -1 where the system keeps no such count (no /proc/self/io; under Wine the file is there
// but counts the reads of the Linux process hosting the program, not its ReadFile calls).
inline int64_t BytesReadSoFar() {
#ifdef _WIN32
  return -1;
#endif
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

}  // namespace test_support
