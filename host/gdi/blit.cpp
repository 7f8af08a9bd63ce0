// BitBlt, StretchBlt and the masked stretches: clipping to axis maps, then one row loop
// per destination format (the halftone filter in halftone.cpp, the maps in axis.cpp).
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "host/gdi/raster.h"

namespace host::gdi {

namespace raster {

void FetchColors(const ColorSource& s, const uint8_t* row, const int* columns, int n,
                 uint32_t* out) {
  switch (s.bitCount) {
    case 1:
      for (int i = 0; i < n; ++i) {
        const int x = columns[i];
        out[i] = s.colors[(row[x >> 3] >> (7 - (x & 7))) & 1];
      }
      break;
    case 8:
      for (int i = 0; i < n; ++i) out[i] = s.colors[row[columns[i]]];
      break;
    case 24:
      for (int i = 0; i < n; ++i) {
        const uint8_t* p = row + 3 * size_t(columns[i]);
        out[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
      }
      break;
    case 32:
      for (int i = 0; i < n; ++i) {
        uint32_t v;
        std::memcpy(&v, row + 4 * size_t(columns[i]), 4);
        out[i] = v & 0x00FFFFFF;
      }
      break;
  }
}

}  // namespace raster

namespace {

using namespace raster;

// Four 24-bit pixels are three whole 32-bit words: written a word at a time, a row of
// them needs no byte read back after a write. Packs the colours of four indices.
inline void PackFour24(const uint32_t* table, const uint8_t* s, uint32_t words[3]) {
  const uint32_t c0 = table[s[0]], c1 = table[s[1]], c2 = table[s[2]], c3 = table[s[3]];
  words[0] = (c0 & 0xFFFFFF) | c1 << 24;
  words[1] = (c1 >> 8 & 0xFFFF) | c2 << 16;
  words[2] = (c2 >> 16 & 0xFF) | c3 << 8;
}

// One 24-bit pixel of colour c combined into the three bytes at d.
template <Rop R>
inline void Apply24(uint8_t* d, uint32_t c) {
  Apply<R>(d[0], uint8_t(c));
  Apply<R>(d[1], uint8_t(c >> 8));
  Apply<R>(d[2], uint8_t(c >> 16));
}

// Writes destination values (colours for 24/32 bits, indices for 8, bits for 1) into
// columns x0 .. x0 + n - 1 of a destination row.
template <Rop R>
void StoreRow(int bitCount, uint8_t* row, int x0, const uint32_t* v, int n) {
  switch (bitCount) {
    case 32: {
      uint32_t* d = reinterpret_cast<uint32_t*>(row) + x0;
      for (int i = 0; i < n; ++i) Apply<R>(d[i], v[i]);
      break;
    }
    case 24: {
      uint8_t* d = row + 3 * size_t(x0);
      for (int i = 0; i < n; ++i, d += 3) Apply24<R>(d, v[i]);
      break;
    }
    case 8: {
      uint8_t* d = row + x0;
      for (int i = 0; i < n; ++i) Apply<R>(d[i], uint8_t(v[i]));
      break;
    }
    case 1:
      for (int i = 0; i < n; ++i) {
        const int x = x0 + i;
        uint8_t& byte = row[x >> 3];
        const uint8_t bit = uint8_t(0x80 >> (x & 7));
        const uint8_t s = v[i] ? bit : 0;
        if constexpr (R == Rop::Copy) byte = uint8_t((byte & ~bit) | s);
        else if constexpr (R == Rop::And) byte = uint8_t(byte & (s | ~bit));
        else byte = uint8_t(byte | s);
      }
      break;
  }
}

// Converts colours to destination values for an indexed destination.
class IndexMapper {
 public:
  explicit IndexMapper(const Bitmap& dst) : dst_(dst) {}
  uint32_t operator()(uint32_t color) {
    auto it = cache_.find(color);
    if (it != cache_.end()) return it->second;
    const uint32_t index = uint32_t(NearestIndex(dst_.colors.data(), dst_.colorCount, color));
    cache_.emplace(color, index);
    return index;
  }

 private:
  const Bitmap& dst_;
  std::unordered_map<uint32_t, uint32_t> cache_;
};

// Fast path: 8-bit rows drawn 1:1 and unmirrored along the rows, each index through the
// lookup table: the decoder drawing a frame into the strip, the painter's band copies,
// and the compositor drawing a frame into the canvas and its mask. Returns false when
// the columns do not qualify.
template <Rop R>
bool IndexedRows(const SourceRows& rows, const AxisMap& xs, const AxisMap& ys, Bitmap& dst,
                 const std::vector<uint32_t>& lut) {
  const int n = xs.size();
  if (n == 0 || xs.nearest.back() - xs.nearest.front() != n - 1) return false;
  const int sx = xs.nearest.front(), x0 = xs.first;
  bool identity = true;
  uint8_t map[256];
  for (int i = 0; i < 256; ++i) {
    map[i] = uint8_t(lut[size_t(i)]);
    identity = identity && map[i] == i;
  }
  for (int j = 0; j < ys.size(); ++j) {
    const uint8_t* src = rows.row(ys.nearest[size_t(j)]) + sx;
    uint8_t* row = dst.row(ys.first + j);
    switch (dst.bitCount) {
      case 8:
        if (R == Rop::Copy && identity) std::memmove(row + x0, src, size_t(n));
        else for (int i = 0; i < n; ++i) Apply<R>(row[x0 + i], map[src[i]]);
        break;
      case 32: {
        uint32_t* d = reinterpret_cast<uint32_t*>(row) + x0;
        for (int i = 0; i < n; ++i) Apply<R>(d[i], lut[src[i]]);
        break;
      }
      case 24: {
        uint8_t* d = row + 3 * size_t(x0);
        int i = 0;
        for (; i + 4 <= n; i += 4, d += 12) {
          uint32_t words[3];
          PackFour24(lut.data(), src + i, words);
          for (int k = 0; k < 3; ++k) {
            uint32_t w;
            std::memcpy(&w, d + 4 * k, 4);
            Apply<R>(w, words[k]);
            std::memcpy(d + 4 * k, &w, 4);
          }
        }
        for (; i < n; ++i, d += 3) Apply24<R>(d, lut[src[i]]);
        break;
      }
      case 1: {
        // A destination byte at a time; `span` marks the bits of the row's columns.
        for (int x = x0; x < x0 + n;) {
          const int first = x & 7, count = std::min(8 - first, x0 + n - x);
          const uint8_t* p = src + (x - x0);
          uint8_t bits = 0;
          if (count == 8)
            bits = uint8_t((map[p[0]] & 1) << 7 | (map[p[1]] & 1) << 6 | (map[p[2]] & 1) << 5 |
                           (map[p[3]] & 1) << 4 | (map[p[4]] & 1) << 3 | (map[p[5]] & 1) << 2 |
                           (map[p[6]] & 1) << 1 | (map[p[7]] & 1));
          else
            for (int k = 0; k < count; ++k) bits = uint8_t(bits | (map[p[k]] & 1) << (7 - first - k));
          const uint8_t span = uint8_t((0xFF >> first) & (0xFF << (8 - first - count)));
          uint8_t& byte = row[x >> 3];
          if constexpr (R == Rop::Copy) byte = uint8_t((byte & ~span) | bits);
          else if constexpr (R == Rop::And) byte = uint8_t(byte & (bits | ~span));
          else byte = uint8_t(byte | bits);
          x += count;
        }
        break;
      }
    }
  }
  return true;
}

template <Rop R>
void NearestBlit(const ColorSource& s, const SourceRows& rows, const AxisMap& xs,
                 const AxisMap& ys, Bitmap& dst) {
  const int n = xs.size();
  std::vector<uint32_t> values(static_cast<size_t>(n));
  const bool indexedDst = dst.bitCount <= 8;
  const bool indexedSrc = s.bitCount <= 8;
  // An indexed source converts through a lookup table built once per blit.
  std::vector<uint32_t> lut;
  IndexMapper mapper(dst);
  ColorSource fetch = s;
  if (indexedSrc) {
    const int entries = s.bitCount == 1 ? 2 : 256;
    lut.resize(size_t(entries));
    for (int i = 0; i < entries; ++i) lut[size_t(i)] = indexedDst ? mapper(s.colors[i]) : s.colors[i];
    fetch.colors = lut.data();
    if (s.bitCount == 8 && IndexedRows<R>(rows, xs, ys, dst, lut)) return;
  }
  for (int j = 0; j < ys.size(); ++j) {
    FetchColors(fetch, rows.row(ys.nearest[size_t(j)]), xs.nearest.data(), n, values.data());
    if (indexedDst && !indexedSrc)
      for (auto& v : values) v = mapper(v);
    StoreRow<R>(dst.bitCount, dst.row(ys.first + j), xs.first, values.data(), n);
  }
}

// A blit as asked for: the destination rectangle and the source rectangle, each in its
// DC's coordinates, extents signed.
struct Request {
  int x, y, w, h, sx, sy, sw, sh;
};

// Where a blit draws and what it reads: the clipped axis maps, and whether it filters.
struct Geometry {
  AxisMap xs, ys;
  bool halftone = false;
};

// The geometry of the thread's blits, lent to one blit at a time and kept between them,
// so that the dozen blits of a partial repaint allocate nothing; the maps of an outsized
// stretch are let go once it is done.
class ThreadGeometry {
 public:
  ThreadGeometry() : g_(Kept()) {
    for (AxisMap* m : {&g_.xs, &g_.ys}) {
      m->first = m->taps = 0;
      m->nearest.clear();
      m->tapIndex.clear();
      m->tapWeight.clear();
    }
    g_.halftone = false;
  }
  ~ThreadGeometry() {
    size_t entries = 0;
    for (const AxisMap* m : {&g_.xs, &g_.ys})
      entries += m->nearest.capacity() + m->tapIndex.capacity() + m->tapWeight.capacity();
    if (entries > 4 * size_t(kKeptAxisEntries)) g_ = Geometry{};
  }
  ThreadGeometry(const ThreadGeometry&) = delete;
  ThreadGeometry& operator=(const ThreadGeometry&) = delete;
  Geometry& operator*() { return g_; }

 private:
  static Geometry& Kept() {
    thread_local Geometry g;
    return g;
  }
  Geometry& g_;
};

// Returns false when nothing is drawn.
bool Plan(const DeviceContext& dstDc, const Bitmap& src, Point srcOrigin, const Request& r,
          Geometry& g) {
  const Rect area = DrawableArea(dstDc);
  const int64_t dx = int64_t(r.x) + dstDc.origin.x, dy = int64_t(r.y) + dstDc.origin.y;
  const int64_t ssx = int64_t(r.sx) + srcOrigin.x, ssy = int64_t(r.sy) + srcOrigin.y;
  g.halftone = dstDc.stretchMode == HALFTONE && dstDc.bitmap->bitCount >= 24 &&
               (std::abs(int64_t(r.w)) != std::abs(int64_t(r.sw)) ||
                std::abs(int64_t(r.h)) != std::abs(int64_t(r.sh)));
  return PlanAxis(dx, r.w, ssx, r.sw, area.left, area.right, src.width, g.halftone, g.xs) &&
         PlanAxis(dy, r.h, ssy, r.sh, area.top, area.bottom, src.height, g.halftone, g.ys);
}

// Rows of a bitmap read top to bottom.
SourceRows RowsOf(const Bitmap& b) { return {b.row(0), b.topDown ? b.stride : -b.stride, 0}; }

// The source rows a blit reads; from a private copy in `copy` when the blit draws onto
// its own source.
SourceRows RowsOf(const Bitmap& src, const Bitmap& dst, const Geometry& g,
                  std::vector<uint8_t>& copy) {
  if (&src != &dst) return RowsOf(src);
  int rowLo, rowHi;
  if (g.halftone) {
    auto [lo, hi] = std::minmax_element(g.ys.tapIndex.begin(), g.ys.tapIndex.end());
    rowLo = *lo;
    rowHi = *hi;
  } else {
    rowLo = std::min(g.ys.nearest.front(), g.ys.nearest.back());
    rowHi = std::max(g.ys.nearest.front(), g.ys.nearest.back());
  }
  copy.resize(size_t(rowHi - rowLo + 1) * size_t(src.stride));
  for (int r = rowLo; r <= rowHi; ++r)
    std::memcpy(&copy[size_t(r - rowLo) * size_t(src.stride)], src.row(r), size_t(src.stride));
  return {copy.data(), src.stride, rowLo};
}

// Draws `src`, read through `srcOrigin`, into the DC's bitmap.
bool Draw(DeviceContext& dstDc, const Bitmap& src, Point srcOrigin, const Request& r,
          uint32_t ropCode) {
  Rop rop;
  if (!DecodeRop(ropCode, rop)) return false;
  Bitmap& dst = *dstDc.bitmap;
  try {
    ThreadGeometry lent;
    Geometry& g = *lent;
    if (!Plan(dstDc, src, srcOrigin, r, g)) return true;  // entirely clipped: not an error
    std::vector<uint8_t> copy;
    const SourceRows rows = RowsOf(src, dst, g, copy);
    const ColorSource s{src.bitCount, src.colors.data()};
    if (g.halftone) {
      HalftoneBlit(s, rows, g.xs, g.ys, dst, rop);
      return true;
    }
    switch (rop) {
      case Rop::Copy: NearestBlit<Rop::Copy>(s, rows, g.xs, g.ys, dst); break;
      case Rop::And: NearestBlit<Rop::And>(s, rows, g.xs, g.ys, dst); break;
      case Rop::Paint: NearestBlit<Rop::Paint>(s, rows, g.xs, g.ys, dst); break;
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool Blit(HDC dstHandle, int x, int y, int w, int h, HDC srcHandle, int sx, int sy, int sw,
          int sh, uint32_t ropCode) {
  std::lock_guard lock(RegistryMutex());
  DeviceContext* dstDc = AsDC(dstHandle);
  DeviceContext* srcDc = AsDC(srcHandle);
  if (!dstDc || !srcDc || !dstDc->bitmap || !srcDc->bitmap) return false;
  if (w == 0 || h == 0 || sw == 0 || sh == 0) return false;
  return Draw(*dstDc, *srcDc->bitmap, srcDc->origin, {x, y, w, h, sx, sy, sw, sh}, ropCode);
}

// (D AND mask) OR image, nearest samples, into a 24 or 32-bit destination, row by row;
// with `background` the row is first filled with that pixel value.
// Fast path: an 8-bit picture that is its own mask, drawn 1:1 and unmirrored along the
// rows (a transparent frame composed into the canvas): one loop, one table per layer.
bool MaskedIndexedRows(const RGBQUAD* maskColors, const RGBQUAD* colors, const SourceRows& rows,
                       const AxisMap& xs, const AxisMap& ys, Bitmap& dst) {
  const int n = xs.size();
  if (n == 0 || xs.nearest.back() - xs.nearest.front() != n - 1) return false;
  const int sx = xs.nearest.front(), x0 = xs.first;
  for (int j = 0; j < ys.size(); ++j) {
    const uint8_t* src = rows.row(ys.nearest[size_t(j)]) + sx;
    uint8_t* row = dst.row(ys.first + j);
    if (dst.bitCount == 32) {
      uint32_t* d = reinterpret_cast<uint32_t*>(row) + x0;
      for (int i = 0; i < n; ++i) d[i] = (d[i] & maskColors[src[i]]) | colors[src[i]];
      continue;
    }
    uint8_t* d = row + 3 * size_t(x0);
    int i = 0;
    for (; i + 4 <= n; i += 4, d += 12) {
      uint32_t m[3], v[3];
      PackFour24(maskColors, src + i, m);
      PackFour24(colors, src + i, v);
      for (int k = 0; k < 3; ++k) {
        uint32_t w;
        std::memcpy(&w, d + 4 * k, 4);
        w = (w & m[k]) | v[k];
        std::memcpy(d + 4 * k, &w, 4);
      }
    }
    for (; i < n; ++i, d += 3) {
      Apply24<Rop::And>(d, maskColors[src[i]]);
      Apply24<Rop::Paint>(d, colors[src[i]]);
    }
  }
  return true;
}

void MaskedNearestBlit(const ColorSource& mask, const SourceRows& maskRows,
                       const ColorSource& image, const SourceRows& imageRows,
                       const AxisMap& xs, const AxisMap& ys, Bitmap& dst,
                       const uint32_t* background) {
  if (!background && mask.bitCount == 8 && image.bitCount == 8 && maskRows.base == imageRows.base &&
      MaskedIndexedRows(mask.colors, image.colors, imageRows, xs, ys, dst))
    return;
  const int n = xs.size();
  std::vector<uint32_t> m(static_cast<size_t>(n)), v(static_cast<size_t>(n));
  for (int j = 0; j < ys.size(); ++j) {
    const int r = ys.nearest[size_t(j)];
    FetchColors(mask, maskRows.row(r), xs.nearest.data(), n, m.data());
    FetchColors(image, imageRows.row(r), xs.nearest.data(), n, v.data());
    uint8_t* row = dst.row(ys.first + j);
    if (background) FillSpan(dst, ys.first + j, xs.first, xs.first + n, *background);
    StoreRow<Rop::And>(dst.bitCount, row, xs.first, m.data(), n);
    StoreRow<Rop::Paint>(dst.bitCount, row, xs.first, v.data(), n);
  }
}

// (D AND mask) OR image in one pass, the mask read from `mask` through `maskColors`;
// the caller has checked that the two have one size and that neither is the destination.
bool DrawMasked(DeviceContext& dstDc, const Bitmap& image, const Bitmap& mask,
                const RGBQUAD* maskColors, Point srcOrigin, const Request& r,
                const uint32_t* background = nullptr) {
  Bitmap& dst = *dstDc.bitmap;
  try {
    ThreadGeometry lent;
    Geometry& g = *lent;
    if (!Plan(dstDc, image, srcOrigin, r, g)) return true;
    const ColorSource m{mask.bitCount, maskColors}, v{image.bitCount, image.colors.data()};
    if (g.halftone)
      HalftoneMaskedBlit(m, RowsOf(mask), v, RowsOf(image), g.xs, g.ys, dst, background);
    else MaskedNearestBlit(m, RowsOf(mask), v, RowsOf(image), g.xs, g.ys, dst, background);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The two DCs of a masked blit, or nullptr when either cannot take part.
bool MaskedTargets(HDC dstHandle, HDC srcHandle, int w, int h, int sw, int sh,
                   DeviceContext*& dstDc, DeviceContext*& srcDc) {
  dstDc = AsDC(dstHandle);
  srcDc = AsDC(srcHandle);
  return dstDc && srcDc && dstDc->bitmap && srcDc->bitmap && w != 0 && h != 0 && sw != 0 &&
         sh != 0;
}

// Both masked blits with a mask bitmap; `background` as in MaskedStretchBltOnColor.
bool MaskedWithBitmap(HDC dstHandle, HDC srcHandle, const Request& r, HBITMAP maskHandle,
                      const COLORREF* background) {
  std::lock_guard lock(RegistryMutex());
  DeviceContext *dstDc, *srcDc;
  if (!MaskedTargets(dstHandle, srcHandle, r.w, r.h, r.sw, r.sh, dstDc, srcDc)) return false;
  const Bitmap* mask = nullptr;
  if (maskHandle && !(mask = AsBitmap(maskHandle))) return false;
  const Bitmap& image = *srcDc->bitmap;
  // Without a mask the image stands in for it, and (D AND S) OR S is S.
  if (!mask) return Draw(*dstDc, image, srcDc->origin, r, SRCCOPY);
  Bitmap& dst = *dstDc->bitmap;
  const uint32_t fill = background ? PixelValue(dst, *background) : 0;
  if (mask->width != image.width || mask->height != image.height || dst.bitCount < 24 ||
      &dst == &image || &dst == mask) {
    if (background) {
      try {
        Geometry g;
        if (!Plan(*dstDc, image, srcDc->origin, r, g)) return true;
        for (int j = 0; j < g.ys.size(); ++j)
          FillSpan(dst, g.ys.first + j, g.xs.first, g.xs.first + g.xs.size(), fill);
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    const bool anded = Draw(*dstDc, *mask, srcDc->origin, r, SRCAND);
    return Draw(*dstDc, image, srcDc->origin, r, SRCPAINT) && anded;
  }
  return DrawMasked(*dstDc, image, *mask, mask->colors.data(), srcDc->origin, r,
                    background ? &fill : nullptr);
}

}  // namespace

bool BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, uint32_t rop) {
  return Blit(dst, x, y, w, h, src, sx, sy, w, h, rop);
}

bool StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                uint32_t rop) {
  return Blit(dst, x, y, w, h, src, sx, sy, sw, sh, rop);
}

bool MaskedStretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw,
                      int sh, HBITMAP mask) {
  return MaskedWithBitmap(dst, src, {x, y, w, h, sx, sy, sw, sh}, mask, nullptr);
}

bool MaskedStretchBltOnColor(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy,
                             int sw, int sh, HBITMAP mask, COLORREF background) {
  return MaskedWithBitmap(dst, src, {x, y, w, h, sx, sy, sw, sh}, mask, &background);
}

bool MaskedStretchBltByTable(HDC dstHandle, int x, int y, int w, int h, HDC srcHandle, int sx,
                             int sy, int sw, int sh, const RGBQUAD* maskColors,
                             int maskColorCount) {
  std::lock_guard lock(RegistryMutex());
  DeviceContext *dstDc, *srcDc;
  if (!MaskedTargets(dstHandle, srcHandle, w, h, sw, sh, dstDc, srcDc)) return false;
  Bitmap& image = *srcDc->bitmap;
  if (!maskColors || maskColorCount <= 0 || image.isStock || image.bitCount > 8) return false;
  std::array<RGBQUAD, 256> maskTable = image.colors;
  std::copy(maskColors, maskColors + std::min(maskColorCount, image.colorCount), maskTable.begin());
  const Request r{x, y, w, h, sx, sy, sw, sh};
  if (dstDc->bitmap->bitCount < 24 || dstDc->bitmap == &image) {
    std::swap(image.colors, maskTable);
    const bool anded = Draw(*dstDc, image, srcDc->origin, r, SRCAND);
    std::swap(image.colors, maskTable);
    return Draw(*dstDc, image, srcDc->origin, r, SRCPAINT) && anded;
  }
  return DrawMasked(*dstDc, image, image, maskTable.data(), srcDc->origin, r);
}

}  // namespace host::gdi
