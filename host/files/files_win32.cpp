// Opening files on Windows: the UTF-8 path goes to CreateFileW as UTF-16, so that any
// name the file system holds can be read, whatever the system's code page.
#include <windows.h>

#include <algorithm>

#include "host/files/open_file.h"
#include "host/files/utf16.h"

namespace host::files {

namespace {

HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::wstring Wide(const std::string& utf8) {
  const std::u16string w = Utf16FromUtf8(utf8);
  return std::wstring(w.begin(), w.end());
}

}  // namespace

OpenFile::~OpenFile() {
  if (AsHandle(handle_) != INVALID_HANDLE_VALUE) CloseHandle(AsHandle(handle_));
}

ReadError OpenFile::Open(const std::string& path, int64_t& size) {
  const std::wstring wide = Wide(path);
  // A folder cannot be opened as a file at all; say what it is rather than "missing".
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return ReadError::NotRegular;
  // Others may go on writing, renaming or deleting the file while it is read, as they
  // may on Linux; a file that shrinks meanwhile is caught by the caller.
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ReadError::NotFound;
  handle_ = reinterpret_cast<intptr_t>(file);
  // Consoles, pipes and devices (CON, NUL, \\.\pipe\...) are not files to read whole.
  LARGE_INTEGER length{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &length)) return ReadError::NotRegular;
  size = length.QuadPart;
  return ReadError::None;
}

size_t OpenFile::ReadUpTo(uint8_t* into, size_t n) {
  size_t done = 0;
  while (done < n) {
    const DWORD chunk = DWORD(std::min<size_t>(n - done, size_t(1) << 30));
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle_), into + done, chunk, &got, nullptr) || got == 0) break;
    done += got;
  }
  return done;
}

// Large pages on Windows need a privilege users are not given; the usual pages serve.
void ReserveForReading(std::vector<uint8_t>& bytes, size_t n) { bytes.reserve(n); }

}  // namespace host::files
