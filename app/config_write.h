// The configuration file as a settings dialog writes it: the settings that differ from
// their defaults, one "key = value" a line under a comment saying what wrote it, in the
// form ParseConfig reads back to the same settings.
//
// Plain standard C++, like config.h.
#pragma once

#include <string>

#include "app/options.h"

namespace umbrex {

// Paths are written in quotes, so that spaces at their ends are kept. A path holding a line
// break cannot be written (the file has one setting a line): FormatConfig then returns
// false and says which in `error`.
bool FormatConfig(const Settings& settings, const std::string& newline, std::string* text, std::string* error);

}  // namespace umbrex
