// BitBlt and StretchBlt: clipping, axis maps, and one row loop per destination format.
#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "host/gdi/raster.h"

namespace host::gdi {
namespace raster {

__extension__ typedef __int128 Wide;

namespace {

struct Normalised {
  int64_t destStart, destSize, srcStart, srcSize;
  bool flip;
};

// A negative extent covers origin + extent + 1 .. origin; mirroring happens when the
// two extents have different signs.
Normalised Normalise(int64_t dest, int64_t destExtent, int64_t src, int64_t srcExtent) {
  Normalised n{};
  n.destStart = destExtent < 0 ? dest + destExtent + 1 : dest;
  n.destSize = destExtent < 0 ? -destExtent : destExtent;
  n.srcStart = srcExtent < 0 ? src + srcExtent + 1 : src;
  n.srcSize = srcExtent < 0 ? -srcExtent : srcExtent;
  n.flip = (destExtent < 0) != (srcExtent < 0);
  return n;
}

// Position of destination step t (0 .. destSize-1) along the source rectangle, as seen
// after mirroring.
inline int64_t Unflipped(const Normalised& n, int64_t t) { return n.flip ? n.destSize - 1 - t : t; }

}  // namespace

bool BuildAxis(int64_t dest, int64_t destExtent, int64_t src, int64_t srcExtent, int clipLo,
               int clipHi, int srcSize, AxisMap& out) {
  out.nearest.clear();
  if (destExtent == 0 || srcExtent == 0) return false;
  const Normalised n = Normalise(dest, destExtent, src, srcExtent);
  const int64_t lo = std::max<int64_t>(n.destStart, clipLo);
  const int64_t hi = std::min<int64_t>(n.destStart + n.destSize, clipHi);
  if (lo >= hi) return false;
  // The sample for step t is the source pixel whose span holds the centre of t.
  auto sampleAt = [&](int64_t d) {
    const int64_t t = Unflipped(n, d - n.destStart);
    return n.srcStart + int64_t((Wide(2 * t + 1) * n.srcSize) / (Wide(2) * n.destSize));
  };
  int64_t first = lo, last = hi - 1;
  auto valid = [&](int64_t d) {
    int64_t s = sampleAt(d);
    return s >= 0 && s < srcSize;
  };
  // Samples are monotonic in d, so the valid steps form one interval.
  while (first <= last && !valid(first)) ++first;
  while (last >= first && !valid(last)) --last;
  if (first > last) return false;
  out.first = int(first);
  out.nearest.resize(size_t(last - first + 1));
  for (int64_t d = first; d <= last; ++d) out.nearest[size_t(d - first)] = int(sampleAt(d));
  return true;
}

void BuildTaps(int64_t dest, int64_t destExtent, int64_t src, int64_t srcExtent, int srcSize,
               AxisMap& map) {
  const Normalised n = Normalise(dest, destExtent, src, srcExtent);
  const int64_t allowedLo = std::max<int64_t>(n.srcStart, 0);
  const int64_t allowedHi = std::min<int64_t>(n.srcStart + n.srcSize, srcSize) - 1;
  const double scale = double(n.srcSize) / double(n.destSize);
  const bool shrinking = n.destSize < n.srcSize;
  map.taps = shrinking ? int(std::ceil(scale)) + 1 : 2;
  const size_t count = map.nearest.size();
  map.tapIndex.assign(count * size_t(map.taps), 0);
  map.tapWeight.assign(count * size_t(map.taps), 0);
  auto clampIndex = [&](int64_t k) {
    return int(std::clamp<int64_t>(n.srcStart + k, allowedLo, allowedHi));
  };
  for (size_t i = 0; i < count; ++i) {
    const int64_t t = Unflipped(n, int64_t(map.first) + int64_t(i) - n.destStart);
    int* idx = &map.tapIndex[i * size_t(map.taps)];
    uint16_t* w = &map.tapWeight[i * size_t(map.taps)];
    if (!shrinking) {
      // Bilinear: the centre of step t falls between two source pixel centres.
      const double u = (double(t) + 0.5) * scale - 0.5;
      const double k0 = std::floor(u);
      const int f = int(std::lround((u - k0) * 256.0));
      idx[0] = clampIndex(int64_t(k0));
      idx[1] = clampIndex(int64_t(k0) + 1);
      w[0] = uint16_t(256 - f);
      w[1] = uint16_t(f);
      continue;
    }
    // Area average: every source pixel weighs as much as it overlaps [a, b).
    const double a = double(t) * scale, b = double(t + 1) * scale;
    const int64_t k0 = int64_t(std::floor(a));
    int sum = 0, largest = 0;
    for (int j = 0; j < map.taps; ++j) {
      const int64_t k = k0 + j;
      const double overlap = std::max(0.0, std::min(b, double(k + 1)) - std::max(a, double(k)));
      idx[j] = clampIndex(std::min<int64_t>(k, n.srcSize - 1));
      w[j] = uint16_t(std::lround(overlap / scale * 256.0));
      sum += w[j];
      if (w[j] > w[largest]) largest = j;
    }
    w[largest] = uint16_t(w[largest] + (256 - sum));
  }
}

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

enum class Rop { Copy, And, Paint };

bool DecodeRop(uint32_t rop, Rop& out) {
  switch (rop) {
    case SRCCOPY: out = Rop::Copy; return true;
    case SRCAND: out = Rop::And; return true;
    case SRCPAINT: out = Rop::Paint; return true;
    default: return false;
  }
}

template <Rop R, typename T>
inline void Apply(T& d, T s) {
  if constexpr (R == Rop::Copy) d = s;
  else if constexpr (R == Rop::And) d &= s;
  else d |= s;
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
      for (int i = 0; i < n; ++i, d += 3) {
        Apply<R>(d[0], uint8_t(v[i]));
        Apply<R>(d[1], uint8_t(v[i] >> 8));
        Apply<R>(d[2], uint8_t(v[i] >> 16));
      }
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
        // Four pixels are three whole 32-bit words, so no byte is read back after a write.
        uint8_t* d = row + 3 * size_t(x0);
        int i = 0;
        for (; i + 4 <= n; i += 4, d += 12) {
          const uint32_t c0 = lut[src[i]], c1 = lut[src[i + 1]];
          const uint32_t c2 = lut[src[i + 2]], c3 = lut[src[i + 3]];
          const uint32_t words[3] = {(c0 & 0xFFFFFF) | c1 << 24, (c1 >> 8 & 0xFFFF) | c2 << 16,
                                     (c2 >> 16 & 0xFF) | c3 << 8};
          for (int k = 0; k < 3; ++k) {
            uint32_t w;
            std::memcpy(&w, d + 4 * k, 4);
            Apply<R>(w, words[k]);
            std::memcpy(d + 4 * k, &w, 4);
          }
        }
        for (; i < n; ++i, d += 3) {
          const uint32_t c = lut[src[i]];
          Apply<R>(d[0], uint8_t(c));
          Apply<R>(d[1], uint8_t(c >> 8));
          Apply<R>(d[2], uint8_t(c >> 16));
        }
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

// Axis maps over a stretch's whole destination extent, kept for the next blits of the
// thread. A partial repaint draws one stretch through a dozen clip rectangles each tick,
// and the map of each is a slice of the whole one: building a map costs a division per
// step, taking a slice a copy. Only maps of a modest size are kept.
struct KeptAxis {
  int64_t dest = 0, destExtent = 0, src = 0, srcExtent = 0;
  int srcSize = 0;
  bool taps = false;
  bool drawn = false;  // whether any step of the whole extent reads the source
  uint64_t used = 0;   // 0: empty
  uint64_t id = 0;     // this build of the map, for AxisMap::wholeId
  AxisMap map;
};

constexpr int64_t kKeptAxisEntries = int64_t{1} << 14;  // steps x taps of a kept map
constexpr size_t kKeptAxes = 4;

std::atomic<bool> axisCache{true};

bool KeepsAxis(int64_t dest, int64_t destExtent, int64_t srcExtent) {
  const int64_t size = std::abs(destExtent), srcSize = std::abs(srcExtent);
  const int64_t start = destExtent < 0 ? dest + destExtent + 1 : dest;
  if (!axisCache.load(std::memory_order_relaxed) || size < 1 || size > kKeptAxisEntries ||
      start < INT32_MIN || start + size > INT32_MAX)
    return false;
  const int64_t taps = size < srcSize ? srcSize / size + 2 : 2;  // at least what BuildTaps makes
  return size * taps <= kKeptAxisEntries;
}

// The map of one axis clipped to [clipLo, clipHi), with taps when `taps`; false when
// nothing is drawn.
bool PlanAxis(int64_t dest, int64_t destExtent, int64_t src, int64_t srcExtent, int clipLo,
              int clipHi, int srcSize, bool taps, AxisMap& out) {
  out.whole = nullptr;
  out.wholeId = 0;
  out.wholeOffset = 0;
  if (!KeepsAxis(dest, destExtent, srcExtent)) {
    if (!BuildAxis(dest, destExtent, src, srcExtent, clipLo, clipHi, srcSize, out)) return false;
    if (taps) BuildTaps(dest, destExtent, src, srcExtent, srcSize, out);
    return true;
  }
  thread_local std::array<KeptAxis, kKeptAxes> kept;
  thread_local uint64_t lastUse = 0, builds = 0;
  KeptAxis* k = nullptr;
  for (KeptAxis& e : kept)
    if (e.used && e.dest == dest && e.destExtent == destExtent && e.src == src &&
        e.srcExtent == srcExtent && e.srcSize == srcSize && e.taps == taps)
      k = &e;
  if (!k) {
    k = &*std::min_element(kept.begin(), kept.end(),
                           [](const KeptAxis& a, const KeptAxis& b) { return a.used < b.used; });
    k->used = 0;  // stays empty should building fail
    const int64_t start = destExtent < 0 ? dest + destExtent + 1 : dest;
    const int64_t size = std::abs(destExtent);
    k->drawn = BuildAxis(dest, destExtent, src, srcExtent, int(start), int(start + size), srcSize,
                         k->map);
    if (k->drawn && taps) BuildTaps(dest, destExtent, src, srcExtent, srcSize, k->map);
    if (!k->drawn) k->map.taps = 0;
    k->dest = dest;
    k->destExtent = destExtent;
    k->src = src;
    k->srcExtent = srcExtent;
    k->srcSize = srcSize;
    k->taps = taps;
    k->id = ++builds;
  }
  k->used = ++lastUse;
  out.nearest.clear();
  if (!k->drawn) return false;
  // Whether a step reads the source does not depend on the clip, so the clipped map is
  // the whole one's steps inside the clip.
  const AxisMap& m = k->map;
  const int lo = std::max(clipLo, m.first), hi = std::min(clipHi, m.first + m.size());
  if (lo >= hi) return false;
  const size_t from = size_t(lo - m.first), count = size_t(hi - lo);
  out.first = lo;
  out.whole = &m;
  out.wholeId = k->id;
  out.wholeOffset = int(from);
  out.nearest.assign(m.nearest.begin() + ptrdiff_t(from), m.nearest.begin() + ptrdiff_t(from + count));
  out.taps = taps ? m.taps : 0;
  if (taps) {
    const size_t t = size_t(m.taps);
    out.tapIndex.assign(m.tapIndex.begin() + ptrdiff_t(from * t),
                        m.tapIndex.begin() + ptrdiff_t((from + count) * t));
    out.tapWeight.assign(m.tapWeight.begin() + ptrdiff_t(from * t),
                         m.tapWeight.begin() + ptrdiff_t((from + count) * t));
  }
  return true;
}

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

// The source rows a blit reads; from a private copy in `copy` when the blit draws onto
// its own source.
SourceRows RowsOf(const Bitmap& src, const Bitmap& dst, const Geometry& g,
                  std::vector<uint8_t>& copy) {
  if (&src != &dst) return {src.row(0), src.topDown ? src.stride : -src.stride, 0};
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
      HalftoneBlit(s, rows, g.xs, g.ys, dst, ropCode);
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
    // Four pixels are three whole 32-bit words, as in IndexedRows.
    auto words = [](const RGBQUAD* t, const uint8_t* s, uint32_t* out) {
      const uint32_t c0 = t[s[0]], c1 = t[s[1]], c2 = t[s[2]], c3 = t[s[3]];
      out[0] = (c0 & 0xFFFFFF) | c1 << 24;
      out[1] = (c1 >> 8 & 0xFFFF) | c2 << 16;
      out[2] = (c2 >> 16 & 0xFF) | c3 << 8;
    };
    uint8_t* d = row + 3 * size_t(x0);
    int i = 0;
    for (; i + 4 <= n; i += 4, d += 12) {
      uint32_t m[3], v[3];
      words(maskColors, src + i, m);
      words(colors, src + i, v);
      for (int k = 0; k < 3; ++k) {
        uint32_t w;
        std::memcpy(&w, d + 4 * k, 4);
        w = (w & m[k]) | v[k];
        std::memcpy(d + 4 * k, &w, 4);
      }
    }
    for (; i < n; ++i, d += 3)
      for (int k = 0; k < 3; ++k)
        d[k] = uint8_t((d[k] & (maskColors[src[i]] >> (8 * k))) | (colors[src[i]] >> (8 * k)));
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

}  // namespace

bool BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, uint32_t rop) {
  return Blit(dst, x, y, w, h, src, sx, sy, w, h, rop);
}

bool StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                uint32_t rop) {
  return Blit(dst, x, y, w, h, src, sx, sy, sw, sh, rop);
}

namespace {

// Rows of a bitmap read top to bottom.
SourceRows RowsOf(const Bitmap& b) { return {b.row(0), b.topDown ? b.stride : -b.stride, 0}; }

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

}  // namespace

namespace {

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

namespace raster {
bool UseAxisCache(bool on) { return axisCache.exchange(on); }
}  // namespace raster

}  // namespace host::gdi
