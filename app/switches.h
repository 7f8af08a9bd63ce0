// The switches Windows starts a screen saver with: /s to show it, /c to configure it (the
// settings dialog, owned by the window after it when there is one), /p to preview it in
// a window of the Screen Saver Settings dialog. Plain C++, so that the rules are tested
// on every system; the Windows program acts on them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace umbrex {

struct Switches {
  enum class Mode { Show, Configure, Preview, Help, Version, Error };
  Mode mode = Mode::Configure;
  // Preview: the window to show the scene in. Configure: the window that owns the dialog,
  // 0 for none.
  uint64_t window = 0;
  // With Mode::Error: what is wrong, naming the argument, in one line.
  std::string error;
};

// The arguments after the program's name. The letter takes either a slash or a dash, in
// any case; a window number follows /c and /p after a colon or as the next argument. No
// argument at all is /c, as double-clicking the file or choosing Configure does. /l is
// the older name of /p. --help, -h, /? and -? ask for the usage, --version for the
// version, alone or before anything else. Anything else, also a window number that is
// not one, is an error.
Switches ParseSwitches(const std::vector<std::string>& args);

// What the program takes, for a message after an error.
std::string SwitchesUsage();
// The usage and where the settings live, for --help.
std::string SwitchesHelp();

}  // namespace umbrex
