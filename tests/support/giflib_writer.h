// Writes GIFs with giflib's own encoder, an independent writer for fixtures.
#pragma once

#include <gif_lib.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace test_support {

// One frame to write: indices holds width x height bytes read as row y at y * width, and
// transparent -1 writes a control block with no transparent colour.
struct GifImage {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> indices;       // width x height, rows top to bottom
  std::vector<uint32_t> localColors;  // 0x00RRGGBB; empty: none
  int transparent = -1;
  int disposal = 0;
  int delayCs = 0;
  bool interlace = false;
};

// The screen descriptor, an optional loop block, then for each image a graphic control extension
// followed by its descriptor and rows; every byte giflib emits is appended to out through the
// write callback.
inline std::vector<uint8_t> WriteGif(int screenW, int screenH, const std::vector<uint32_t>& globalColors,
                                     const std::vector<GifImage>& images, int loops = -1) {
  std::vector<uint8_t> out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, [](GifFileType* g, const GifByteType* b, int n) {
    auto* v = static_cast<std::vector<uint8_t>*>(g->UserData);
    v->insert(v->end(), b, b + n);
    return n;
  }, &err);
  if (!gif) throw std::runtime_error("EGifOpen");
  auto makeMap = [](const std::vector<uint32_t>& colors) -> ColorMapObject* {
    if (colors.empty()) return nullptr;
    // giflib colour maps take a power-of-two size of at least 2, so the table is padded with
    // black: 3 colours give 4 entries, 5 give 8.
    int n = 2;
    while (n < int(colors.size())) n *= 2;
    std::vector<GifColorType> c(size_t(n), GifColorType{0, 0, 0});
    for (size_t i = 0; i < colors.size(); ++i)
      c[i] = GifColorType{uint8_t(colors[i] >> 16), uint8_t(colors[i] >> 8), uint8_t(colors[i])};
    return GifMakeMapObject(n, c.data());
  };
  ColorMapObject* global = makeMap(globalColors);
  // Marks the stream GIF89a, the version that carries the extensions written below.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, screenW, screenH, 8, 0, global);
  if (loops >= 0) {
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    // Sub-block 1 holds the loop count little-endian: 300 becomes 0x2C, 0x01.
    const uint8_t sub[3] = {1, uint8_t(loops & 0xFF), uint8_t(loops >> 8)};
    EGifPutExtensionBlock(gif, 3, sub);
    EGifPutExtensionTrailer(gif);
  }
  for (const auto& im : images) {
    GraphicsControlBlock gcb{im.disposal, false, im.delayCs, im.transparent};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    ColorMapObject* local = makeMap(im.localColors);
    EGifPutImageDesc(gif, im.left, im.top, im.width, im.height, im.interlace, local);
    std::vector<GifPixelType> line(size_t(im.width));
    // EGifPutLine takes rows in the order the data sends them, so interlaced images go pass by
    // pass: a height of 5 sends rows 0, 4, 2, 1, 3.
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < (im.interlace ? 4 : 1); ++pass)
      for (int y = im.interlace ? kStart[pass] : 0; y < im.height; y += im.interlace ? kStep[pass] : 1) {
        std::memcpy(line.data(), &im.indices[size_t(y) * size_t(im.width)], size_t(im.width));
        EGifPutLine(gif, line.data(), im.width);
      }
    if (local) GifFreeMapObject(local);
  }
  EGifCloseFile(gif, &err);
  if (global) GifFreeMapObject(global);
  return out;
}

}  // namespace test_support
