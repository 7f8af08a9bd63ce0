// Writes every frame of a GIF as a PNG, as a player shows it at that frame's moment:
//   gif2png FILE OUTPREFIX      -> OUTPREFIX-0001.png, OUTPREFIX-0002.png, ...
// Only the frames library (anigif::GifFrames) and libpng: no window, no display server.
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "anigif/frames/frames.h"

static bool WritePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = info && !setjmp(png_jmpbuf(png));
  if (ok) {
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, &rgba[size_t(y) * size_t(width) * 4]);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE OUTPREFIX\n", argv[0]);
    return 2;
  }
  std::string why;
  auto gif = anigif::GifFrames::OpenFile(argv[1], &why);
  if (!gif) {
    std::fprintf(stderr, "%s: %s\n", argv[1], why.c_str());
    return 1;
  }
  std::vector<uint8_t> rgba(size_t(gif->width()) * size_t(gif->height()) * 4);
  for (int32_t n = 1; n <= gif->frameCount(); ++n) {
    if (!gif->Composite(n, rgba.data(), gif->width() * 4)) continue;  // a frame that cannot be decoded
    char name[16];
    std::snprintf(name, sizeof name, "-%04d.png", int(n));
    if (!WritePng(argv[2] + std::string(name), rgba, gif->width(), gif->height())) {
      std::fprintf(stderr, "%s%s: cannot be written\n", argv[2], name);
      return 1;
    }
    std::printf("%s%s  %d ms\n", argv[2], name, int(gif->frame(n).delayMs));
  }
  return 0;
}
