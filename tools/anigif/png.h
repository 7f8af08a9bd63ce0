// Writes RGBA pictures as PNG files with libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace anigif_tool {

// 8-bit RGBA, straight alpha, rows top to bottom. Returns "" when written, else why not;
// a file that could not be written whole is removed. "-" writes to standard output. "-" writes to standard output.
std::string WritePngRgba(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height);

}  // namespace anigif_tool
