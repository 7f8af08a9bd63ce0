#include "host/picture/picture.h"

#include "host/picture/jpeg.h"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host::picture {

using namespace gdi;

class Builder {
 public:
  static std::unique_ptr<Picture> Make(Format f, int w, int h, int bitCount,
                                       int dpi, const RGBQUAD* colors, int colorCount, uint8_t** bits) {
    std::unique_ptr<Picture> p(new Picture());
    p->format_ = f;
    p->width_ = w;
    p->height_ = h;
    p->completeRows_ = h;
    p->dpi_ = dpi > 0 ? dpi : 96;
    p->bitCount_ = bitCount;
    BitmapInfoHeader hd;
    hd.biWidth = w;
    hd.biHeight = -h;
    hd.biBitCount = uint16_t(bitCount);
    void* b = nullptr;
    p->image_ = CreateDIBSection(nullptr, hd, colors, colorCount, &b);
    if (!p->image_) return nullptr;
    *bits = static_cast<uint8_t*>(b);
    return p;
  }
  static HBITMAP Image(const Picture& p) { return p.image_; }
  static void CompleteRows(Picture& p, int rows) { p.completeRows_ = rows; }
  static HBITMAP Mask(const Picture& p) { return p.mask_; }
  static bool AddMask(Picture& p, int transparent, uint8_t** bits) {
    BitmapInfoHeader hd;
    hd.biWidth = p.width_;
    hd.biHeight = -p.height_;
    hd.biBitCount = 1;
    void* b = nullptr;
    p.mask_ = CreateDIBSection(nullptr, hd, nullptr, 0, &b);
    p.transparent_ = transparent;
    *bits = static_cast<uint8_t*>(b);
    return p.mask_ != nullptr;
  }
};

namespace {

struct MemoryReader {
  const std::vector<uint8_t>* data;
  size_t pos;
};

int ReadGifBytes(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  const size_t take = std::min<size_t>(size_t(std::max(n, 0)), r->data->size() - r->pos);
  std::memcpy(out, r->data->data() + r->pos, take);
  r->pos += take;
  return int(take);
}

std::unique_ptr<Picture> LoadGif(const std::vector<uint8_t>& bytes, int dpi, Damaged damaged) {
  MemoryReader reader{&bytes, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, ReadGifBytes, &error);
  if (!gif) return nullptr;
  std::unique_ptr<Picture> result;
  int transparent = -1;
  GifRecordType type;
  while (!result && DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparent = (ext[1] & 1) ? ext[4] : -1;
      while (ext) if (DGifGetExtensionNext(gif, &ext) != GIF_OK) { ext = nullptr; type = TERMINATE_RECORD_TYPE; }
      if (type == TERMINATE_RECORD_TYPE) break;
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
    const GifImageDesc& d = gif->Image;
    if (d.Width <= 0 || d.Height <= 0) break;
    const int w = std::max(gif->SWidth, d.Left + d.Width), h = std::max(gif->SHeight, d.Top + d.Height);
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    RGBQUAD colors[256] = {};
    if (map) {
      for (int i = 0; i < std::min(map->ColorCount, 256); ++i)
        colors[i] = uint32_t(map->Colors[i].Red) << 16 | uint32_t(map->Colors[i].Green) << 8 | map->Colors[i].Blue;
    } else {
      for (int i = 0; i < 256; ++i) colors[i] = uint32_t(i) * 0x010101;
    }
    uint8_t* bits = nullptr;
    auto p = Builder::Make(Format::Gif, w, h, 8, dpi, colors, 256, &bits);
    if (!p) break;
    BitmapView v;
    ViewBitmap(Builder::Image(*p), &v);
    // Only a picture larger than its image needs the background (or transparent) index
    // around it; the image itself overwrites every pixel it covers.
    const uint8_t fill = uint8_t(transparent >= 0 ? transparent : gif->SBackGroundColor);
    if (fill != 0 && (d.Left != 0 || d.Top != 0 || d.Width != w || d.Height != h))
      for (int y = 0; y < h; ++y) std::memset(v.row(y), fill, size_t(w));
    std::vector<GifPixelType> line(size_t(d.Width));
    // Interlaced images arrive in four passes: every 8th row from 0, every 8th from 4,
    // every 4th from 2, every 2nd from 1.
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    std::vector<bool> rowDone(size_t(d.Height), false);
    bool complete = true;
    for (int pass = 0; pass < passes && complete; ++pass)
      for (int row = d.Interlace ? kStart[pass] : 0; row < d.Height; row += d.Interlace ? kStep[pass] : 1) {
        if (DGifGetLine(gif, line.data(), d.Width) != GIF_OK) { complete = false; break; }
        std::memcpy(v.row(d.Top + row) + d.Left, line.data(), size_t(d.Width));
        rowDone[size_t(row)] = true;
      }
    // A broken image counts as far as its rows run unbroken from the top: the rows an
    // interlaced image had reached further down are left out.
    const int imageRows = int(std::find(rowDone.begin(), rowDone.end(), false) - rowDone.begin());
    if (!complete && (damaged == Damaged::Refuse || imageRows == 0)) break;
    if (!complete) Builder::CompleteRows(*p, d.Top + imageRows);
    if (transparent >= 0) {
      uint8_t* maskBits = nullptr;
      if (!Builder::AddMask(*p, transparent, &maskBits)) break;
      BitmapView m;
      ViewBitmap(Builder::Mask(*p), &m);
      for (int y = 0; y < h; ++y) {
        const uint8_t* src = v.row(y);
        uint8_t* dst = m.row(y);
        for (int x = 0; x < w; ++x)
          if (src[x] == transparent) dst[x >> 3] = uint8_t(dst[x >> 3] | (0x80 >> (x & 7)));
      }
    }
    result = std::move(p);
  }
  DGifCloseFile(gif, &error);
  return result;
}

std::unique_ptr<Picture> LoadJpeg(const std::vector<uint8_t>& bytes, int dpi) {
  std::unique_ptr<Picture> result;
  const bool decoded = DecodeJpeg(bytes, [&](int w, int h) -> uint8_t* {
    uint8_t* bits = nullptr;
    result = Builder::Make(Format::Jpeg, w, h, 24, dpi, nullptr, 0, &bits);
    return result ? bits : nullptr;
  });
  return decoded ? std::move(result) : nullptr;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::unique_ptr<Picture> LoadBmp(const std::vector<uint8_t>& b, int dpi) {
  if (b.size() < 54) return nullptr;
  const uint32_t dataOffset = Le32(b, 10), headerSize = Le32(b, 14);
  const int32_t w = int32_t(Le32(b, 18)), rawH = int32_t(Le32(b, 22));
  const int bitCount = b[28] | b[29] << 8;
  const uint32_t compression = Le32(b, 30);
  uint32_t used = Le32(b, 46);
  if (headerSize < 40 || compression != 0 || (bitCount != 8 && bitCount != 24)) return nullptr;
  if (w <= 0 || rawH == 0 || rawH == INT32_MIN) return nullptr;
  const int h = std::abs(rawH);
  const int64_t stride = DibStride(bitCount, w);
  if (stride < 0 || dataOffset > b.size() || uint64_t(stride) * uint64_t(h) > b.size() - dataOffset) return nullptr;
  RGBQUAD colors[256] = {};
  if (bitCount == 8) {
    if (used == 0 || used > 256) used = 256;
    const size_t tableAt = 14 + size_t(headerSize);
    if (tableAt + used * 4 > dataOffset) return nullptr;
    for (uint32_t i = 0; i < used; ++i) colors[i] = Le32(b, tableAt + 4 * i) & 0x00FFFFFF;
  }
  uint8_t* bits = nullptr;
  auto p = Builder::Make(Format::Bmp, w, h, bitCount, dpi, colors, 256, &bits);
  if (!p) return nullptr;
  // Our DIB is top-down; a positive height in the file means its rows run bottom-up.
  for (int y = 0; y < h; ++y) {
    const int fileRow = rawH > 0 ? h - 1 - y : y;
    std::memcpy(bits + stride * y, b.data() + dataOffset + size_t(stride) * size_t(fileRow), size_t(stride));
  }
  return p;
}

}  // namespace

Picture::~Picture() {
  if (image_) DeleteObject(image_);
  if (mask_) DeleteObject(mask_);
}

int32_t Picture::widthHimetric() const { return int32_t(std::lround(width_ * 2540.0 / dpi_)); }
int32_t Picture::heightHimetric() const { return int32_t(std::lround(height_ * 2540.0 / dpi_)); }

bool Picture::Render(HDC dc, int x, int y, int cx, int cy, int32_t xSrc, int32_t ySrc, int32_t cxSrc,
                     int32_t cySrc) const {
  const int32_t hmW = widthHimetric(), hmH = heightHimetric();
  if (hmW <= 0 || hmH <= 0) return false;
  auto toPx = [](int64_t v, int px, int32_t hm) { return int(std::llround(double(v) * px / hm)); };
  // Edges in pixels, y counted from the top.
  const int left = toPx(xSrc, width_, hmW), extentX = toPx(cxSrc, width_, hmW);
  const int top = height_ - toPx(ySrc, height_, hmH), extentY = -toPx(cySrc, height_, hmH);
  // A negative extent in a blit names the last pixel, not the edge.
  const int sx = extentX < 0 ? left - 1 : left, sy = extentY < 0 ? top - 1 : top;
  HDC mem = CreateCompatibleDC(nullptr);
  if (!mem) return false;
  bool ok = true;
  HBITMAP old = SelectObject(mem, image_);
  if (mask_) {
    SelectObject(mem, mask_);
    ok = StretchBlt(dc, x, y, cx, cy, mem, sx, sy, extentX, extentY, SRCAND);
    SelectObject(mem, image_);
    // Transparent pixels must add nothing in the second pass.
    RGBQUAD saved = 0;
    GetDIBColorTable(mem, transparent_, 1, &saved);
    const RGBQUAD black = 0;
    SetDIBColorTable(mem, transparent_, 1, &black);
    ok = ok && StretchBlt(dc, x, y, cx, cy, mem, sx, sy, extentX, extentY, SRCPAINT);
    SetDIBColorTable(mem, transparent_, 1, &saved);
  } else {
    ok = StretchBlt(dc, x, y, cx, cy, mem, sx, sy, extentX, extentY, SRCCOPY);
  }
  SelectObject(mem, old);
  DeleteDC(mem);
  return ok;
}

bool Picture::Draw(HDC dc, int x, int y) const {
  return Render(dc, x, y, width_, height_, 0, heightHimetric(), widthHimetric(), -heightHimetric());
}

std::unique_ptr<Picture> LoadPicture(std::vector<uint8_t> bytes, int dpi, Damaged damaged) {
  std::unique_ptr<Picture> p;
  if (bytes.size() >= 6 && std::memcmp(bytes.data(), "GIF8", 4) == 0) p = LoadGif(bytes, dpi, damaged);
  else if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) p = LoadJpeg(bytes, dpi);
  else if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') p = LoadBmp(bytes, dpi);
  if (p) p->bytes_ = std::move(bytes);
  return p;
}

}  // namespace host::picture
