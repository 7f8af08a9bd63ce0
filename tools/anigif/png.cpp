#include "tools/anigif/png.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace anigif_tool {

namespace {

struct PngFailure {
  std::string message;
};

// libpng reports errors through a callback that must not return; it longjmps out of C++
// frames otherwise, so the message is kept and the jump taken at once.
void OnPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  failure->message = message ? message : "libpng error";
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

std::string WritePng(FILE* f, const std::vector<uint8_t>& rgba, int width, int height) {
  PngFailure failure;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return "out of memory";
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return failure.message;
  }
  png_init_io(png, f);
  // Frames are written by the dozen: a fast zlib level and one filter keep the cost of a
  // frame near that of drawing it, at files a little larger than the smallest.
  png_set_compression_level(png, 2);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, rgba.data() + size_t(y) * size_t(width) * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // A full disk may show only when the last buffer goes out.
  if (std::fflush(f) != 0 || std::ferror(f)) return std::strerror(errno ? errno : EIO);
  return "";
}

}  // namespace

std::string WritePngRgba(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height) {
  // Standard output is neither closed nor removed: what reached it has gone.
  if (path == "-") return WritePng(stdout, rgba, width, height);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return std::strerror(errno);
  std::string why = WritePng(f, rgba, width, height);
  if (std::fclose(f) != 0 && why.empty()) why = std::strerror(errno);
  if (!why.empty()) std::remove(path.c_str());
  return why;
}

}  // namespace anigif_tool
