#include "host/picture/picture.h"

#include "host/picture/gif_lzw.h"
#include "host/picture/jpeg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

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

// The stream's bytes, taken in order; nothing when fewer are left than asked for.
struct ByteReader {
  const std::vector<uint8_t>& bytes;
  size_t at = 0;
  const uint8_t* Take(size_t n) {
    if (n > bytes.size() - at) return nullptr;
    const uint8_t* p = bytes.data() + at;
    at += n;
    return p;
  }
};

int Le16(const uint8_t* p) { return p[0] | p[1] << 8; }

// An extension after its introducer: a label, then sub-blocks up to a zero length. A
// graphic control extension's first sub-block (packed byte, 2-byte delay, index) sets the
// transparent index, or clears it when its flag (bit 0 of the packed byte) is off.
bool ReadExtension(ByteReader& in, int& transparent) {
  const uint8_t* label = in.Take(1);
  if (!label) return false;
  for (bool first = true;; first = false) {
    const uint8_t* n = in.Take(1);
    if (!n) return false;
    if (*n == 0) return true;
    const uint8_t* block = in.Take(*n);
    if (!block) return false;
    if (first && *label == 0xF9 && *n >= 4) transparent = (block[0] & 1) ? block[3] : -1;
  }
}

// The first image, after its introducer:
//   left, top, width, height (2 bytes each), packed (0x80 local table, 0x40 interlaced,
//   0x07 table size exponent - 1), the local table, the LZW data.
// The picture is the logical screen grown to hold the image.
std::unique_ptr<Picture> LoadGifImage(ByteReader& in, int screenW, int screenH, uint8_t background,
                                      const uint8_t* global, int globalCount, int transparent, int dpi,
                                      Damaged damaged) {
  const uint8_t* d = in.Take(9);
  if (!d) return nullptr;
  const int left = Le16(d), top = Le16(d + 2), width = Le16(d + 4), height = Le16(d + 6);
  const uint8_t packed = d[8];
  const uint8_t* table = global;
  int tableCount = globalCount;
  if (packed & 0x80) {
    tableCount = 2 << (packed & 7);
    if (!(table = in.Take(size_t(3) * size_t(tableCount)))) return nullptr;
  }
  const size_t dataAt = in.at;
  if (dataAt >= in.bytes.size() || in.bytes[dataAt] > 8 || width == 0 || height == 0) return nullptr;
  const int w = std::max(screenW, left + width), h = std::max(screenH, top + height);
  RGBQUAD colors[256] = {};
  if (table) {
    for (int i = 0; i < tableCount; ++i)
      colors[i] = uint32_t(table[3 * i]) << 16 | uint32_t(table[3 * i + 1]) << 8 | table[3 * i + 2];
  } else {
    for (int i = 0; i < 256; ++i) colors[i] = uint32_t(i) * 0x010101;
  }
  uint8_t* bits = nullptr;
  auto p = Builder::Make(Format::Gif, w, h, 8, dpi, colors, 256, &bits);
  if (!p) return nullptr;
  BitmapView v;
  ViewBitmap(Builder::Image(*p), &v);
  // Only a picture larger than its image needs the background (or transparent) index
  // around it; the image itself overwrites every pixel it covers.
  const uint8_t fill = uint8_t(transparent >= 0 ? transparent : background);
  const bool filled = fill != 0 && (left != 0 || top != 0 || width != w || height != h);
  if (filled)
    for (int y = 0; y < h; ++y) std::memset(v.row(y), fill, size_t(w));
  const IndexRows rows{v.row(top) + left, std::ptrdiff_t(v.stride), width, height, (packed & 0x40) != 0};
  const LzwOutcome o = GifLzwDecoder::ForThisThread().Decode(
      std::span<const uint8_t>(in.bytes).subspan(dataAt), rows, DataEnd::Cut);
  if (!o.complete) {
    // A broken image counts as far as its rows run unbroken from the top.
    if (damaged == Damaged::Refuse || o.completeRows == 0) return nullptr;
    // Rows the image did not finish show what surrounds it.
    FillRowsNotSent(rows, o.rowsSent, filled ? fill : 0);
    Builder::CompleteRows(*p, top + o.completeRows);
  }
  if (transparent >= 0) {
    uint8_t* maskBits = nullptr;
    if (!Builder::AddMask(*p, transparent, &maskBits)) return nullptr;
    BitmapView m;
    ViewBitmap(Builder::Mask(*p), &m);
    for (int y = 0; y < h; ++y) {
      const uint8_t* src = v.row(y);
      uint8_t* dst = m.row(y);
      for (int x = 0; x < w; ++x)
        if (src[x] == transparent) dst[x >> 3] = uint8_t(dst[x >> 3] | (0x80 >> (x & 7)));
    }
  }
  return p;
}

// The stream up to its first image:
//   0  "GIF87a" or "GIF89a"     6  screen width, height (2 bytes each)
//  10  packed: 0x80 global table, 0x07 its size exponent - 1
//  11  background index        12  aspect ratio     13  global table, 3 bytes an entry
// then extensions (0x21) until the first image (0x2C). A stream that ends first, or holds
// anything else there (the trailer included), has no picture.
std::unique_ptr<Picture> LoadGif(const std::vector<uint8_t>& bytes, int dpi, Damaged damaged) {
  ByteReader in{bytes};
  const uint8_t* screen = in.Take(13);
  if (!screen) return nullptr;
  const uint8_t* global = nullptr;
  int globalCount = 0;
  if (screen[10] & 0x80) {
    globalCount = 2 << (screen[10] & 7);
    if (!(global = in.Take(size_t(3) * size_t(globalCount)))) return nullptr;
  }
  int transparent = -1;
  for (;;) {
    const uint8_t* introducer = in.Take(1);
    if (!introducer) return nullptr;
    if (*introducer == 0x2C)
      return LoadGifImage(in, Le16(screen + 6), Le16(screen + 8), screen[11], global, globalCount, transparent, dpi,
                          damaged);
    if (*introducer != 0x21 || !ReadExtension(in, transparent)) return nullptr;
  }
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
