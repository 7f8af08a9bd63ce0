// giflib as the oracle of the LZW decoder: a stream's first image read a row at a time
// with DGifGetLine, as the picture loader read it before it had a decoder of its own, and
// one image's data wrapped into a stream of its own for that reading.
#pragma once

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace test_support {

struct GiflibImage {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  int rowsSent = 0;                // rows DGifGetLine gave, in the order the data sends them
  bool complete = false;           // every row given
  std::vector<int> order;          // order[k]: the row sent k-th
  std::vector<std::vector<uint8_t>> sent;  // the rows sent, in order
  int transparent = -1;            // from the last graphic control extension before it
  std::vector<uint32_t> colors;    // its colour table (local, else global), 0x00RRGGBB; none: empty
};

// The first image, or none where giflib fails before its first row (no image, a bad block
// before it, a bad descriptor or minimum code size, an empty image).
inline std::optional<GiflibImage> GiflibFirstImage(const std::vector<uint8_t>& bytes) {
  struct Reader {
    const std::vector<uint8_t>* b;
    size_t pos;
  } reader{&bytes, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, [](GifFileType* f, GifByteType* out, int n) {
    auto* r = static_cast<Reader*>(f->UserData);
    const size_t take = std::min(size_t(std::max(n, 0)), r->b->size() - r->pos);
    std::memcpy(out, r->b->data() + r->pos, take);
    r->pos += take;
    return int(take);
  }, &error);
  if (!gif) return std::nullopt;
  std::optional<GiflibImage> result;
  int transparent = -1;
  GifRecordType type;
  while (DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = (ext[1] & 1) ? ext[4] : -1;
      bool ok = true;
      while (ext && ok) ok = DGifGetExtensionNext(gif, &ext) == GIF_OK;
      if (!ok) break;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
    const GifImageDesc& d = gif->Image;
    if (d.Width <= 0 || d.Height <= 0) break;
    GiflibImage im;
    im.left = d.Left;
    im.top = d.Top;
    im.width = d.Width;
    im.height = d.Height;
    im.interlaced = d.Interlace;
    im.transparent = transparent;
    if (const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap)
      for (int i = 0; i < map->ColorCount; ++i)
        im.colors.push_back(uint32_t(map->Colors[i].Red) << 16 | uint32_t(map->Colors[i].Green) << 8 | map->Colors[i].Blue);
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < (d.Interlace ? 4 : 1); ++pass)
      for (int y = d.Interlace ? kStart[pass] : 0; y < d.Height; y += d.Interlace ? kStep[pass] : 1) im.order.push_back(y);
    std::vector<GifPixelType> line(size_t(d.Width));
    for (size_t k = 0; k < im.order.size(); ++k) {
      if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) break;
      im.sent.push_back(line);
      ++im.rowsSent;
    }
    im.complete = im.rowsSent == d.Height;
    result = std::move(im);
    break;
  }
  DGifCloseFile(gif, &error);
  return result;
}

// A stream holding one image: a header without tables, the image descriptor (at 0, 0, no
// local table) and `data` as it stands (the minimum code size byte and the sub-blocks),
// with nothing after it.
inline std::vector<uint8_t> StreamAround(const std::vector<uint8_t>& data, int width, int height, bool interlaced) {
  const uint8_t w0 = uint8_t(width), w1 = uint8_t(width >> 8), h0 = uint8_t(height), h1 = uint8_t(height >> 8);
  std::vector<uint8_t> s;
  s.reserve(23 + data.size());
  for (uint8_t b : {uint8_t('G'), uint8_t('I'), uint8_t('F'), uint8_t('8'), uint8_t('9'), uint8_t('a'), w0, w1, h0, h1,
                    uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0x2C), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0),
                    w0, w1, h0, h1, uint8_t(interlaced ? 0x40 : 0)})
    s.push_back(b);
  for (uint8_t b : data) s.push_back(b);
  return s;
}

}  // namespace test_support
