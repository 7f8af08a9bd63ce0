// host/picture: JPEG decoding, by whatever the system offers (jpeg_turbo.cpp: libjpeg-turbo;
// jpeg_wic.cpp: the Windows Imaging Component). Inside the library only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace host::picture {

// Decodes a JPEG into 24-bit rows of blue, green, red, top row first, each row
// DibStride(24, width) bytes long, in memory that `rowsFor` gives once the size is known
// (null: no memory, and no picture). False for anything that is not a whole JPEG.
bool DecodeJpeg(const std::vector<uint8_t>& bytes, const std::function<uint8_t*(int width, int height)>& rowsFor);

}  // namespace host::picture
