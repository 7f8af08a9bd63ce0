// host/loop: what the loop asks of the system it runs on (posix.cpp, win32.cpp). Inside
// the library only.
#pragma once

#include <string>
#include <vector>

#include "host/loop/loop.h"

namespace host::loop::platform {

// The local date and time now, to the millisecond.
WallTime LocalNow();
// Of `fds`, those that can be read now (data, their end or an error), without waiting.
std::vector<int> ReadableNow(const std::vector<int>& fds);
// The program's name as started, without its folder, for messages.
std::string ProgramShortName();

}  // namespace host::loop::platform
