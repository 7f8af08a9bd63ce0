// Writes an animation that LZW cannot squeeze, with giflib's own encoder: full frames of
// seeded noise over a 16-colour global table, each frame different. The decode benchmark
// generates it into the build folder; it is never kept in the source tree.
// Usage: make_noise_gif OUT.gif [FRAMES=40] [WIDTH=1920] [HEIGHT=1080]
#include <gif_lib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.gif [FRAMES] [WIDTH] [HEIGHT]\n", argv[0]);
    return 2;
  }
  const int frames = argc > 2 ? std::atoi(argv[2]) : 40;
  const int width = argc > 3 ? std::atoi(argv[3]) : 1920;
  const int height = argc > 4 ? std::atoi(argv[4]) : 1080;
  if (frames < 1 || width < 1 || height < 1 || width > 65535 || height > 65535) return 2;
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  int error = 0;
  GifFileType* gif = EGifOpen(out, [](GifFileType* g, const GifByteType* b, int n) {
    return int(std::fwrite(b, 1, size_t(n), static_cast<std::FILE*>(g->UserData)));
  }, &error);
  if (!gif) return 1;
  GifColorType colors[16];
  for (int i = 0; i < 16; ++i) colors[i] = {uint8_t(i * 17), uint8_t(255 - i * 17), uint8_t(i * 53)};
  ColorMapObject* map = GifMakeMapObject(16, colors);
  EGifSetGifVersion(gif, true);
  bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK;
  // A 10 ms delay per frame, as a real animation would carry.
  const GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 1, NO_TRANSPARENT_COLOR};
  GifByteType ext[4];
  EGifGCBToExtension(&gcb, ext);
  uint64_t state = 0x9E3779B97F4A7C15u;  // xorshift64: the same file on every machine
  std::vector<GifPixelType> line(size_t(width), 0);
  for (int f = 0; ok && f < frames; ++f) {
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_OK &&
         EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < height; ++y) {
      for (auto& px : line) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        px = GifPixelType(state >> 60);
      }
      ok = EGifPutLine(gif, line.data(), width) == GIF_OK;
    }
  }
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  GifFreeMapObject(map);
  ok = std::fclose(out) == 0 && ok;
  if (!ok) std::fprintf(stderr, "%s: could not write the GIF\n", argv[1]);
  return ok ? 0 : 1;
}
