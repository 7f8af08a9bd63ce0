// The settings dialog of Umbrex.scr (/c): a GIF file, a folder, how often to change, shuffle,
// fit or stretch, read from the configuration file and written back to it on OK, in the
// same "key = value" form the Linux saver reads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace umbrex::win32 {

// Shows the dialog, owned by `owner` (an HWND's value; 0 for none), until OK or Cancel.
// `say` reports what the user cannot be shown in the dialog. Returns the program's status:
// 0, or 1 when the dialog cannot be shown.
int RunSettingsDialog(uint64_t owner, const std::function<void(const std::string&)>& say);

}  // namespace umbrex::win32
