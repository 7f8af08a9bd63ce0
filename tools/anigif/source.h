// Where the bytes of a FILE argument come from: a path (a regular file, or a pipe or
// device such as /dev/stdin or a shell's <(...)), "-" for standard input, or an http://
// or https:// address fetched as the component's download source fetches it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/loop/loop.h"

namespace anigif_tool {

// An http:// or https:// address rather than a file path.
bool IsAddress(const std::string& source);

// How a source is named in messages and headings: "standard input" for "-".
std::string DisplayName(const std::string& source);

// Reads the whole of `source` into `bytes`, running `loop` while a download lasts.
// Returns why it gives no GIF stream ("no such file", "not a GIF: ..."), or "" when
// `bytes` holds a stream that starts with a GIF signature. Nothing beyond the first few
// bytes is read of a source that is not a GIF.
std::string ReadSource(const std::string& source, host::loop::MessageLoop& loop, std::vector<uint8_t>& bytes);

}  // namespace anigif_tool
