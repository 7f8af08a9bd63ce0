// Writes RGBA pictures as PNG files with libpng.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace anigif_tool {

// 8-bit RGBA, straight alpha, rows top to bottom. Returns "" when written, else why not.
// The file takes its name only once it is whole: one that could not be written, or a run
// ended half-way, leaves any file of that name as it was. "-" writes to standard output.
// Each row is asked of `row` when it is due, into a buffer of width x 4 bytes: no picture
// of the whole is ever held.
std::string WritePngRgba(const std::string& path, int width, int height,
                         const std::function<void(int y, uint8_t* rgba)>& row);

}  // namespace anigif_tool
