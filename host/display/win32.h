// host/display on Windows: the screen saver's windows through user32 and gdi32.
//
// A Windows host program calls CreateWin32Display() once, in place of CreateSdlDisplay(),
// and hands the display to its Form as on Linux.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/display/display.h"

namespace host::display {

struct Win32Placement {
  // 0: windows of our own over every monitor, topmost and borderless, the form on the
  // primary monitor and the others black; input on any of them is the form's. Else the
  // window (an HWND's value) to show the form in as a child at its client size, as a
  // settings dialog's preview: it takes no input and the pointer stays as it is, and its
  // parent's going arrives as a Close event.
  uintptr_t parent = 0;
};

// nullptr and the reason in `error` when the window cannot be made (a parent that is no
// window, a window class that cannot be registered).
std::unique_ptr<Display> CreateWin32Display(const Win32Placement& placement, std::string* error = nullptr);

}  // namespace host::display
