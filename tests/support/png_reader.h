// Reads a PNG as RGBA rows with libpng's simplified API.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct Rgba {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // RGBA, rows top to bottom
  bool ok() const { return width > 0; }
};

inline Rgba ReadPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Rgba out;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  image.format = PNG_FORMAT_RGBA;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) return {};
  out.width = int(image.width);
  out.height = int(image.height);
  return out;
}

}  // namespace test_support
