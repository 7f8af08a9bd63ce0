// The configuration file as a settings dialog writes it: the settings that differ from
// their defaults, one "key = value" a line under a comment saying what wrote it, in the
// form ParseConfig reads back to the same settings.
//
// Plain standard C++, like config.h.
#pragma once

#include <string>
#include <string_view>

#include "app/options.h"

namespace umbrex {

// Paths are written in quotes, so that spaces at their ends are kept. A path holding a line
// break cannot be written (the file has one setting a line): FormatConfig then returns
// false and says which in `error`.
bool FormatConfig(const Settings& settings, const std::string& newline, std::string* text, std::string* error);

// The file as it was (`original`, as read) with the settings written into it: the lines
// of the settings' keys, good or bad, give way to the settings (written where the first of
// them was, else at the end); comments, blank lines and lines of other keys or of none
// (another version's settings, a note) stay as they were, in their places. An empty
// original is written as FormatConfig writes it.
bool UpdateConfig(std::string_view original, const Settings& settings, const std::string& newline, std::string* text,
                  std::string* error);

}  // namespace umbrex
