// Where the saver keeps its settings on Windows: %APPDATA%\Umbrex\umbrex.conf, read through
// the system's known folders, so that a profile under a name in any script is found.
#pragma once

#include <filesystem>

namespace umbrex::win32 {

// Empty when the system cannot say.
std::filesystem::path ConfigFilePath();
// %LOCALAPPDATA%\Umbrex\umbrex.log: where the saver's messages go when nobody started it
// from a console (the system starts /s and /p with no standard error). Empty when the
// system cannot say.
std::filesystem::path LogFilePath();
// The user's profile folder, for "~" in the configuration file.
std::filesystem::path ProfileFolder();

}  // namespace umbrex::win32
