// Whole-file reads on Windows: the UTF-8 path goes to CreateFileW as UTF-16, so that any
// name the file system holds can be read, whatever the system's code page.
#include <windows.h>

#include <algorithm>

#include "host/files/files.h"
#include "host/files/utf16.h"

namespace host::files {

namespace {

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

std::wstring Wide(const std::string& utf8) {
  const std::u16string w = Utf16FromUtf8(utf8);
  return std::wstring(w.begin(), w.end());
}

}  // namespace

ReadResult ReadWholeFile(const std::string& path, int64_t maxBytes) {
  ReadResult r;
  if (path.empty() || path.find('\0') != std::string::npos) {
    r.error = ReadError::NotFound;
    return r;
  }
  const std::wstring wide = Wide(path);
  // A folder cannot be opened as a file at all; say what it is rather than "missing".
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    r.error = ReadError::NotRegular;
    return r;
  }
  // Others may go on writing, renaming or deleting the file while it is read, as they
  // may on Linux; a file that shrinks meanwhile is caught below.
  Handle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    r.error = ReadError::NotFound;
    return r;
  }
  // Consoles, pipes and devices (CON, NUL, \\.\pipe\...) are not files to read whole.
  LARGE_INTEGER size{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size)) {
    r.error = ReadError::NotRegular;
    return r;
  }
  if (size.QuadPart == 0) {
    r.error = ReadError::Empty;
    return r;
  }
  if (size.QuadPart > maxBytes) {
    r.error = ReadError::TooLarge;
    return r;
  }
  r.bytes.resize(size_t(size.QuadPart));
  int64_t done = 0;
  while (done < size.QuadPart) {
    const DWORD chunk = DWORD(std::min<int64_t>(size.QuadPart - done, int64_t(1) << 30));
    DWORD got = 0;
    if (!ReadFile(file.get(), r.bytes.data() + done, chunk, &got, nullptr) || got == 0) break;
    done += got;
  }
  if (done < size.QuadPart) {
    r.bytes.clear();
    r.bytes.shrink_to_fit();
    r.error = ReadError::Short;
  }
  return r;
}

}  // namespace host::files
