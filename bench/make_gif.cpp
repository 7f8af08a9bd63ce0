// Writes a large animated GIF for the benchmarks with giflib's encoder, frame by frame
// (never the whole file in memory): every frame full size with a local table of 256
// colours of its own, a band of moving gradient LZW squeezes well over a band of noise
// it cannot, so that the file is as big as real screen recordings are.
// Usage: make_gif OUT.gif [FRAMES=300] [WIDTH=1920] [HEIGHT=1080]
#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

uint32_t Next(uint32_t& s) {  // xorshift32: the same file on every run
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

bool PutFrame(GifFileType* gif, int k, int width, int height, uint32_t& seed) {
  std::vector<GifColorType> colors(256);
  for (int i = 0; i < 256; ++i)
    colors[size_t(i)] = {uint8_t(i + k), uint8_t(255 - i), uint8_t((i * 3 + k * 5) & 0xFF)};
  ColorMapObject* map = GifMakeMapObject(256, colors.data());
  // Graphic control: keep, 4 hundredths of a second.
  const GraphicsControlBlock gcb{1, false, 4, NO_TRANSPARENT_COLOR};
  GifByteType ext[4];
  EGifGCBToExtension(&gcb, ext);
  bool ok = map && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, map) == GIF_OK;
  GifFreeMapObject(map);
  std::vector<GifPixelType> row(static_cast<size_t>(width));
  for (int y = 0; ok && y < height; ++y) {
    const bool noise = y >= height * 2 / 5;
    for (int x = 0; x < width; ++x)
      row[size_t(x)] = GifPixelType(noise ? Next(seed) : uint32_t(x + y + 4 * k) >> 3);
    ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_gif OUT.gif [FRAMES=300] [WIDTH=1920] [HEIGHT=1080]\n");
    return 2;
  }
  const int frames = argc > 2 ? std::atoi(argv[2]) : 300;
  const int width = argc > 3 ? std::atoi(argv[3]) : 1920;
  const int height = argc > 4 ? std::atoi(argv[4]) : 1080;
  int error = 0;
  GifFileType* gif = EGifOpenFileName(argv[1], false, &error);
  if (!gif) {
    std::fprintf(stderr, "make_gif: %s: %s\n", argv[1], GifErrorString(error));
    return 1;
  }
  EGifSetGifVersion(gif, true);
  bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, nullptr) == GIF_OK;
  // Loops for ever: NETSCAPE2.0 with a count of 0.
  const GifByteType loop[] = {1, 0, 0};
  ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
       EGifPutExtensionTrailer(gif) == GIF_OK;
  uint32_t seed = 2463534242u;
  for (int k = 0; ok && k < frames; ++k) ok = PutFrame(gif, k, width, height, seed);
  if (EGifCloseFile(gif, &error) != GIF_OK || !ok) {
    std::fprintf(stderr, "make_gif: %s: %s\n", argv[1], GifErrorString(error));
    return 1;
  }
  return 0;
}
