// The loop on Windows. Its wait and its timers' precision are the display's (display/
// win32.cpp waits on the message queue and a high-resolution waitable timer).
#include "host/files/utf16.h"
#include "host/loop/platform.h"

// After our own headers: <windows.h> defines macros named like the loop's constants.
#include <windows.h>

namespace host::loop::platform {

WallTime LocalNow() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

// Descriptors are a POSIX notion: nothing in the Windows build watches one.
std::vector<int> ReadableNow(const std::vector<int>&) { return {}; }

std::string ProgramShortName() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::u16string name(reinterpret_cast<const char16_t*>(path), n);
  const size_t slash = name.find_last_of(u"\\/");
  if (slash != std::u16string::npos) name.erase(0, slash + 1);
  return files::Utf8FromUtf16(name);
}

}  // namespace host::loop::platform
