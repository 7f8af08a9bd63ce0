// Writes RGBA pictures as PNG files with libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace anigif_tool {

// 8-bit RGBA, straight alpha, rows top to bottom. Returns "" when written, else why not.
// The file takes its name only once it is whole: one that could not be written, or a run
// ended half-way, leaves any file of that name as it was.
std::string WritePngRgba(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height);

}  // namespace anigif_tool
