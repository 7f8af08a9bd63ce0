// BitBlt and StretchBlt against a slow per-pixel reference, plus exact tiny cases.
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

#include "gdi_test_util.h"
#include "host/gdi/raster.h"

namespace gdi_test {
namespace {

using BlitTest = GdiTest;

// A plain copy of a bitmap's raw pixels and colour table.
struct Image {
  // Row-major pixels as Surface::get returns them: an index for 1- and 8-bit images, a colour
  // value otherwise, with `colors` filled only for indexed images.
  int width = 0, height = 0, bitCount = 0;
  std::vector<uint32_t> raw;
  std::vector<RGBQUAD> colors;
  // Index is y * width + x, the same order in which Snapshot pushes pixels.
  uint32_t& at(int x, int y) { return raw[size_t(y * width + x)]; }
  // Indexed images look their value up in the colour table. Either way only the low 24 bits are
  // kept, so the top byte never takes part in colour comparisons.
  uint32_t colorAt(int x, int y) const {
    uint32_t v = raw[size_t(y * width + x)];
    return bitCount <= 8 ? colors[v] & 0xFFFFFF : v & 0xFFFFFF;
  }
};

// Colours for seeded pictures: black, white and `extra` more at random.
std::vector<RGBQUAD> ColourPool(std::mt19937& rng, int extra) {
  // Black and white are always in the pool, so every seeded picture can hold both extremes.
  std::vector<RGBQUAD> pool = {0, 0xFFFFFF};
  // Masking to 24 bits leaves the top byte of every pool colour zero.
  for (int i = 0; i < extra; ++i) pool.push_back(rng() & 0xFFFFFF);
  return pool;
}

// Copies through Surface::get, so the image holds pixel values and not packed bytes or row
// padding.
Image Snapshot(const Surface& s) {
  Image im{s.width(), s.height(), s.view.bitCount, {}, {}};
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) im.raw.push_back(s.get(x, y));
  // A 1-bit table has 2 entries and any other indexed table is read as 256, so an 8-bit surface is
  // expected to carry a full table.
  if (s.view.bitCount <= 8) im.colors.assign(s.view.colors, s.view.colors + (s.view.bitCount == 1 ? 2 : 256));
  return im;
}

// An exact colour match returns the lowest index holding it. Because tables from RandomTable often
// repeat colours, this keeps the choice deterministic.
uint32_t Nearest(const std::vector<RGBQUAD>& table, uint32_t c) {
  for (size_t i = 0; i < table.size(); ++i)
    if ((table[i] & 0xFFFFFF) == c) return uint32_t(i);
  // Otherwise it takes the smallest squared distance over the three low bytes. The strict `<`
  // keeps the first of equal candidates.
  uint32_t best = 0;
  double bestD = 1e18;
  for (size_t i = 0; i < table.size(); ++i) {
    double d = 0;
    for (int k = 0; k < 3; ++k) {
      // Worked example: against {black, white}, 0x808080 is 3 * 128 * 128 = 49152 from black and 3
      // * 127 * 127 = 48387 from white, so it maps to index 1.
      double a = (table[i] >> (8 * k)) & 0xFF, b = (c >> (8 * k)) & 0xFF;
      d += (a - b) * (a - b);
    }
    if (d < bestD) { bestD = d; best = uint32_t(i); }
  }
  return best;
}

// Destination rectangle, source rectangle, raster operation and stretch mode of one call. A
// negative extent mirrors that axis.
struct Blit {
  int x, y, w, h, sx, sy, sw, sh;
  uint32_t rop;
  bool halftone;
  // Text for SCOPED_TRACE, so a failing random case can be read off and replayed.
  std::string str() const {
    std::ostringstream o;
    o << "dst(" << x << "," << y << "," << w << "," << h << ") src(" << sx << "," << sy << ","
      << sw << "," << sh << ") rop " << std::hex << rop << (halftone ? " halftone" : "");
    return o.str();
  }
};

// One axis of the reference: the source sample for a destination coordinate, or -1.
struct RefAxis {
  // A negative extent is normalised to a start and a positive size. For d = 3 and de = -4, dStart
  // is 0 and dSize is 4. Mirroring is kept in `flip`.
  int64_t dStart, dSize, sStart, sSize;
  // Set only when exactly one of the two extents is negative; two negative extents cancel out.
  bool flip;
  RefAxis(int d, int de, int s, int se)
      : dStart(de < 0 ? d + de + 1 : d), dSize(std::abs(de)), sStart(se < 0 ? s + se + 1 : s),
        sSize(std::abs(se)), flip((de < 0) != (se < 0)) {}
  bool covers(int d) const { return d >= dStart && d < dStart + dSize; }
  // Worked example: dSize 6 and sSize 3 give 0.25, 0.75, 1.25, ..., which floor to 0, 0, 1, 1, 2,
  // 2. Halving 8 into 4 gives 1, 3, 5, 7, the "centre sample" tiny case.
  double position(int d) const {  // centre of the destination pixel in source-rect units
    double t = double(d - dStart);
    if (flip) t = double(dSize) - 1 - t;
    return (t + 0.5) * double(sSize) / double(dSize);
  }
  // May lie outside the source bitmap; Reference checks the bounds and leaves such pixels alone.
  int64_t sample(int d) const { return sStart + int64_t(std::floor(position(d))); }
  // Weighted source coordinates for halftone, clamped like the blitter clamps.
  std::vector<std::pair<int64_t, double>> weights(int d, int srcLimit) const {
    // Taps are clamped to the part of the source rectangle inside the bitmap, so edge pixels
    // repeat instead of reading outside it.
    int64_t lo = std::max<int64_t>(sStart, 0), hi = std::min<int64_t>(sStart + sSize, srcLimit) - 1;
    auto clampTo = [&](int64_t k) { return std::clamp<int64_t>(sStart + k, lo, hi); };
    std::vector<std::pair<int64_t, double>> out;
    double scale = double(sSize) / double(dSize);
    double t = double(d - dStart);
    if (flip) t = double(dSize) - 1 - t;
    // Enlarging (or equal size) uses two linear taps around the pixel centre. For scale 0.5 and t
    // = 0, u = -0.25, so k0 = -1 gets weight 0.25 (clamped to lo) and k0 + 1 gets 0.75.
    if (dSize >= sSize) {
      double u = (t + 0.5) * scale - 0.5, k0 = std::floor(u);
      out.push_back({clampTo(int64_t(k0)), 1 - (u - k0)});
      out.push_back({clampTo(int64_t(k0) + 1), u - k0});
    } else {
      double a = t * scale, b = (t + 1) * scale;
      for (int64_t k = int64_t(std::floor(a)); double(k) < b; ++k) {
        double overlap = std::min(b, double(k + 1)) - std::max(a, double(k));
        if (overlap > 0) out.push_back({clampTo(k), overlap / scale});
      }
    }
    return out;
  }
};

// The expected destination after a blit, pixel by pixel.
Image Reference(const Image& src, Image dst, const Blit& b, Rect clip) {
  // `dst` is taken by value: the copy is painted and returned, and the caller's `before` image is
  // left as it was.
  RefAxis ax(b.x, b.w, b.sx, b.sw), ay(b.y, b.h, b.sy, b.sh);
  // Filtering applies only to 24- and 32-bit destinations whose extents differ in size. A
  // same-size mirrored blit still copies nearest samples.
  bool halftone = b.halftone && dst.bitCount >= 24 &&
                  (std::abs(b.w) != std::abs(b.sw) || std::abs(b.h) != std::abs(b.sh));
  // Only pixels inside both the clip and the destination bitmap are considered.
  for (int Y = std::max(0, clip.top); Y < std::min(dst.height, clip.bottom); ++Y)
    for (int X = std::max(0, clip.left); X < std::min(dst.width, clip.right); ++X) {
      if (!ax.covers(X) || !ay.covers(Y)) continue;
      int64_t sx = ax.sample(X), sy = ay.sample(Y);
      // The nearest sample decides whether a pixel is drawn at all, even in halftone. A pixel
      // whose sample falls outside the source keeps its old value.
      if (sx < 0 || sx >= src.width || sy < 0 || sy >= src.height) continue;
      uint32_t color = src.colorAt(int(sx), int(sy));
      if (halftone) {
        // Per-channel sums of source colours weighted by the product of the two axis weights, then
        // rounded and clamped to 0..255.
        double acc[3] = {};
        for (auto [cx, wx] : ax.weights(X, src.width))
          for (auto [cy, wy] : ay.weights(Y, src.height)) {
            uint32_t c = src.colorAt(int(cx), int(cy));
            for (int k = 0; k < 3; ++k) acc[k] += wx * wy * double((c >> (8 * k)) & 0xFF);
          }
        color = 0;
        for (int k = 0; k < 3; ++k) color |= uint32_t(std::lround(std::clamp(acc[k], 0.0, 255.0))) << (8 * k);
      }
      // Indexed destinations get the nearest table index, and the raster operation then combines
      // indices. OR of 1 with 0, 1, 2, 4 gives 1, 1, 3, 5.
      uint32_t s = dst.bitCount <= 8 ? Nearest(dst.colors, color) : color;
      uint32_t& d = dst.at(X, Y);
      // Only SRCCOPY, SRCAND and SRCPAINT are given to Reference; any other value is taken as OR.
      if (b.rop == SRCCOPY) d = s;
      else if (b.rop == SRCAND) d &= s;
      else d |= s;
    }
  return dst;
}

// Compares a surface with an expected image; halftone pixels may differ by `tolerance`.
::testing::AssertionResult Matches(const Surface& s, const Image& want, int tolerance) {
  // Walks the expected image's size through Surface::get and stops at the first pixel that
  // differs, reporting both values in hex.
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x) {
      uint32_t have = s.get(x, y), w = want.raw[size_t(y * want.width + x)];
      bool ok = have == w;
      // Tolerance is allowed only for 24- and 32-bit images and only when the top bytes agree
      // exactly. Then each of the three colour bytes may differ by at most `tolerance`.
      if (!ok && tolerance > 0 && want.bitCount >= 24 && (have >> 24) == (w >> 24)) {
        ok = true;
        for (int k = 0; k < 3; ++k)
          ok = ok && std::abs(int((have >> (8 * k)) & 0xFF) - int((w >> (8 * k)) & 0xFF)) <= tolerance;
      }
      if (!ok)
        return ::testing::AssertionFailure() << "first difference at (" << x << "," << y << "): have 0x"
                                             << std::hex << have << ", want 0x" << w;
    }
  return ::testing::AssertionSuccess();
}

// Bytes of each row past the last pixel must keep the canary.
::testing::AssertionResult PaddingKept(const Surface& s, uint8_t canary) {
  // Bytes a row's pixels occupy, rounded up. A 5-pixel 1-bit row uses 1 byte and leaves 3 spare
  // bits.
  const int64_t used = (int64_t(s.width()) * s.view.bitCount + 7) / 8;
  for (int y = 0; y < s.height(); ++y) {
    const uint8_t* r = s.view.row(y);
    // Every byte from the end of the pixels to the stride must still hold the canary.
    for (int64_t i = used; i < s.view.stride; ++i)
      if (r[i] != canary) return ::testing::AssertionFailure() << "padding written in row " << y;
    const int spare = int(used * 8 - int64_t(s.width()) * s.view.bitCount);
    // The spare bits are the low bits of the last used byte, and they must match the canary's low
    // bits.
    if (spare > 0 && (r[used - 1] & ((1 << spare) - 1)) != (canary & ((1 << spare) - 1)))
      return ::testing::AssertionFailure() << "spare bits written in row " << y;
  }
  return ::testing::AssertionSuccess();
}

// Entries are drawn from the pool with replacement, so a table usually repeats colours.
std::vector<RGBQUAD> RandomTable(std::mt19937& rng, int n, const std::vector<RGBQUAD>& pool) {
  std::vector<RGBQUAD> t(static_cast<size_t>(n));
  for (auto& c : t) c = pool[rng() % pool.size()];
  return t;
}

TEST_F(BlitTest, RandomBlitsMatchTheReference) {
  // The fixed seed makes every case reproducible, and it appears in each trace.
  const uint32_t seed = 20261212;
  std::mt19937 rng(seed);
  const std::vector<RGBQUAD> pool = ColourPool(rng, 24);
  const int formats[] = {1, 8, 24, 32};
  const uint32_t rops[] = {SRCCOPY, SRCAND, SRCPAINT};
  // Inclusive range [lo, hi] taken by modulo. hi must not be below lo.
  auto rnd = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  for (int n = 0; n < 3000; ++n) {
    const int sb = formats[rng() % 4], db = formats[rng() % 4];
    // One case in eight blits a surface onto itself.
    const bool self = rng() % 8 == 0;
    const int sw0 = rnd(1, 19), sh0 = rnd(1, 13);
    // The fourth argument is the row orientation (chosen at random). Indexed formats get a table
    // of their full size.
    Surface src(sw0, sh0, sb, rng() % 2, sb <= 8 ? RandomTable(rng, sb == 1 ? 2 : 256, pool) : std::vector<RGBQUAD>{});
    for (int y = 0; y < sh0; ++y)
      for (int x = 0; x < sw0; ++x)
        src.set(x, y, sb == 1 ? rng() & 1 : sb == 8 ? rng() % 256 : pool[rng() % pool.size()]);
    Surface dstOwn(rnd(1, 23), rnd(1, 17), db, rng() % 2,
                   db <= 8 ? RandomTable(rng, db == 1 ? 2 : 256, pool) : std::vector<RGBQUAD>{});
    // In a self case the canary fill is skipped, since it would overwrite the source picture.
    Surface& dst = self ? src : dstOwn;
    const uint8_t canary = 0xEE;
    if (!self) dst.fillBytes(canary);
    // Both snapshots are taken before the blit. In a self case they are the same picture, so the
    // expected result assumes the blit reads its source before overwriting it.
    const Image before = Snapshot(dst), source = Snapshot(src);
    Blit b{};
    // Positions reach past every edge, so clipping on both the destination and the source side is
    // exercised.
    b.x = rnd(-4, dst.width() + 2);
    b.y = rnd(-4, dst.height() + 2);
    // One extent in four is negative, to mirror that axis.
    b.w = rnd(1, 24) * (rng() % 4 == 0 ? -1 : 1);
    b.h = rnd(1, 18) * (rng() % 4 == 0 ? -1 : 1);
    b.sx = rnd(-3, sw0 + 2);
    b.sy = rnd(-3, sh0 + 2);
    const bool stretch = rng() % 2;
    // BitBlt cases reuse the destination extents, so the reference sees a 1:1 copy.
    b.sw = stretch ? rnd(1, 24) * (rng() % 4 == 0 ? -1 : 1) : b.w;
    b.sh = stretch ? rnd(1, 18) * (rng() % 4 == 0 ? -1 : 1) : b.h;
    b.halftone = stretch && rng() % 2;
    // Halftone cases are drawn only with SRCCOPY.
    b.rop = b.halftone ? SRCCOPY : rops[rng() % 3];
    Rect clip{0, 0, dst.width(), dst.height()};
    // One case in four gets a clip. Its left and top lie in the first half and its right and
    // bottom in the second, so it may be empty.
    if (rng() % 4 == 0) {
      clip = {rnd(0, dst.width() / 2), rnd(0, dst.height() / 2), rnd(dst.width() / 2, dst.width()),
              rnd(dst.height() / 2, dst.height())};
      SetClipRect(dst.dc, &clip);
    }
    SetStretchBltMode(dst.dc, b.halftone ? HALFTONE : COLORONCOLOR);
    // The same clip rectangle is given to the reference, which intersects it with the bitmap.
    const Image want = Reference(source, before, b, clip);
    ASSERT_TRUE(stretch ? StretchBlt(dst.dc, b.x, b.y, b.w, b.h, src.dc, b.sx, b.sy, b.sw, b.sh, b.rop)
                        : BitBlt(dst.dc, b.x, b.y, b.w, b.h, src.dc, b.sx, b.sy, b.rop));
    SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(n) + ": " +
                 std::to_string(sb) + " -> " + std::to_string(db) + " bits" + (self ? " (self)" : "") +
                 ", " + b.str());
    // Filtered pixels may differ by 2 per channel from the floating-point reference; all others
    // must match exactly.
    ASSERT_TRUE(Matches(dst, want, b.halftone ? 2 : 0));
    // Padding is checked only where the canary was written.
    if (!self) {
      ASSERT_TRUE(PaddingKept(dst, canary));
    }
  }
}

// Fills a surface with random pixel values, either each pixel on its own or in flat
// blocks, which is what a mask and the black behind it look like.
void FillRandom(Surface& s, std::mt19937& rng, const std::vector<RGBQUAD>& pool, bool blocks) {
  // Block size is 1-12 by 1-6 pixels, and each block gets one random value.
  const int bw = 1 + int(rng() % 12), bh = 1 + int(rng() % 6);
  std::vector<uint32_t> blockValues;
  // One value per block cell, with one spare column and row so partial blocks at the right and
  // bottom have values.
  for (int i = 0; i < (s.width() / bw + 1) * (s.height() / bh + 1); ++i) blockValues.push_back(rng());
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      // Cell index is (y / bh) * columns + x / bw. With width 10 and bw 4 there are 3 columns, and
      // x = 9 falls in cell 2.
      uint32_t v = blocks ? blockValues[size_t((y / bh) * (s.width() / bw + 1) + x / bw)] : rng();
      // The same raw value becomes a bit, an index or a pool colour depending on depth, so blocks
      // stay flat in every format.
      switch (s.view.bitCount) {
        case 1: v &= 1; break;
        case 8: v %= 256; break;
        default: v = pool[v % pool.size()];
      }
      s.set(x, y, v);
    }
}

::testing::AssertionResult SameBytes(const Surface& have, const Surface& want) {
  // Rows are compared through the whole stride, padding included, so both surfaces must share
  // width, depth and orientation.
  for (int y = 0; y < want.height(); ++y)
    if (std::memcmp(have.view.row(y), want.view.row(y), size_t(want.view.stride)) != 0) {
      // On a mismatching row it names the first differing pixel, and only if every pixel agrees
      // does it blame the padding.
      for (int x = 0; x < want.width(); ++x)
        if (have.get(x, y) != want.get(x, y)) {
          std::ostringstream o;
          o << "first difference at (" << x << "," << y << "): have 0x" << std::hex << have.get(x, y)
            << ", want 0x" << want.get(x, y);
          return ::testing::AssertionFailure() << o.str();
        }
      return ::testing::AssertionFailure() << "row " << y << " differs in its padding";
    }
  return ::testing::AssertionSuccess();
}

// The one-pass masked stretch must write exactly the bytes of the mask drawn with SRCAND
// and then the picture with SRCPAINT, over every format, extent, mirror, clip and
// stretch mode, with a mask of another size (drawn as the pair), without a mask (the
// picture stands in), over a solid colour (against a FillRect first), with an indexed
// picture masked through a second colour table, and with the vector code on either side
// switched on or off.
TEST_F(BlitTest, MaskedStretchEqualsMaskThenPicture) {
  const uint32_t seed = 20261213;
  std::mt19937 rng(seed);
  const std::vector<RGBQUAD> pool = ColourPool(rng, 30);
  const std::vector<RGBQUAD> blackWhite = {0, 0xFFFFFF};
  auto rnd = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  auto pick = [&](std::initializer_list<int> v) { return *(v.begin() + rng() % v.size()); };
  // UseVectorFilters returns the previous setting, which is restored after the loop.
  const bool vectorsBefore = host::gdi::raster::UseVectorFilters(true);
  for (int n = 0; n < 1500; ++n) {
    // Repeated entries weight the draw: for instance, three of the six picture depths are 24 bits.
    const int ib = pick({24, 24, 24, 8, 32, 1}), mb = pick({1, 1, 1, 8, 24}), db = pick({32, 32, 24, 8, 1});
    const int iw = rnd(1, 80), ih = rnd(1, 30);
    // Kinds 4-9 give a mask of the picture's size. Kinds 2 and 3 with a picture deeper than 8 bits
    // also fall back to such a mask.
    const int maskKind = rnd(0, 9);  // 0: no mask, 1: a mask of another size, 2-3: by table
    const bool byTable = ib <= 8 && (maskKind == 2 || maskKind == 3);
    Surface image(iw, ih, ib, rng() % 2, ib <= 8 ? RandomTable(rng, ib == 1 ? 2 : 256, pool) : std::vector<RGBQUAD>{});
    // A 1-bit mask is black and white, an 8-bit mask gets a random table, and a 24-bit mask has
    // none.
    Surface mask(maskKind == 1 ? rnd(1, 80) : iw, maskKind == 1 ? rnd(1, 30) : ih, mb, rng() % 2,
                 mb == 1 ? blackWhite : mb == 8 ? RandomTable(rng, 256, pool) : std::vector<RGBQUAD>{});
    FillRandom(image, rng, pool, rng() % 2);
    // Masks are flat blocks three times in four, like real masks with their edges.
    FillRandom(mask, rng, pool, rng() % 4 != 0);
    const int dw = rnd(1, 90), dh = rnd(1, 40);
    const bool topDown = rng() % 2;
    const std::vector<RGBQUAD> dstTable = db <= 8 ? RandomTable(rng, db == 1 ? 2 : 256, pool) : std::vector<RGBQUAD>{};
    // Both destinations share size, depth, orientation and table, so their bytes can be compared
    // directly.
    Surface pair(dw, dh, db, topDown, dstTable), fused(dw, dh, db, topDown, dstTable);
    FillRandom(pair, rng, pool, false);
    // The fused destination starts as a byte-for-byte copy of the pair, padding included.
    std::memcpy(fused.view.bits, pair.view.bits, size_t(pair.view.stride) * size_t(dh));
    Blit b{};
    b.x = rnd(-6, dw + 2);
    b.y = rnd(-6, dh + 2);
    b.w = rnd(1, 100) * (rng() % 4 == 0 ? -1 : 1);
    b.h = rnd(1, 45) * (rng() % 4 == 0 ? -1 : 1);
    b.sx = rnd(-3, iw + 2);
    b.sy = rnd(-3, ih + 2);
    // One case in four keeps the source extents equal to the destination's.
    const bool stretch = rng() % 4 != 0;
    b.sw = stretch ? rnd(1, 90) * (rng() % 4 == 0 ? -1 : 1) : b.w;
    b.sh = stretch ? rnd(1, 35) * (rng() % 4 == 0 ? -1 : 1) : b.h;
    // Halftone is chosen independently of stretching, so it also runs on same-size blits here.
    b.halftone = rng() % 4 != 0;
    // Over a solid colour the source rectangle lies inside the picture, so that the
    // pixels drawn are the whole destination rectangle and a FillRect can stand in.
    const bool onColor = !byTable && rng() % 3 == 0;
    // Half the time the background is black.
    const COLORREF background = rng() % 2 ? pool[rng() % pool.size()] : 0;
    if (onColor) {
      // Picks a span [lo, lo + count) inside the picture. A negative extent starts at its last
      // pixel: size 10, lo 3, count 4 gives start 6 and extent -4, covering 3-6.
      auto inside = [&](int size, int& start, int& extent) {
        const int lo = rnd(0, size - 1), count = rnd(1, size - lo);
        extent = rng() % 4 == 0 ? -count : count;
        start = extent < 0 ? lo + count - 1 : lo;
      };
      inside(iw, b.sx, b.sw);
      inside(ih, b.sy, b.sh);
      // The new source extents replaced the old ones, so an unstretched blit takes their sizes
      // while keeping its own mirroring.
      if (!stretch) {
        b.w = b.w < 0 ? -std::abs(b.sw) : std::abs(b.sw);
        b.h = b.h < 0 ? -std::abs(b.sh) : std::abs(b.sh);
      }
    }
    // One case in four, the same clip goes on both destinations.
    if (rng() % 4 == 0) {
      const Rect clip{rnd(0, dw / 2), rnd(0, dh / 2), rnd(dw / 2, dw), rnd(dh / 2, dh)};
      SetClipRect(pair.dc, &clip);
      SetClipRect(fused.dc, &clip);
    }
    SetStretchBltMode(pair.dc, b.halftone ? HALFTONE : COLORONCOLOR);
    SetStretchBltMode(fused.dc, b.halftone ? HALFTONE : COLORONCOLOR);
    // The vector code is switched independently for the two-step drawing and for the fused call,
    // so each path is compared with the other.
    const bool vectorPair = rng() % 2, vectorFused = rng() % 2;
    SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(n) + ": picture " +
                 std::to_string(ib) + " bits, mask " +
                 (byTable ? "by table" : maskKind == 0 ? "none" : std::to_string(mb) + " bits") +
                 (onColor ? " on a colour" : "") +
                 ", destination " + std::to_string(db) + " bits, vectors " + std::to_string(vectorPair) +
                 "/" + std::to_string(vectorFused) + ", " + b.str());
    if (byTable) {
      // A frame's mask table: black, with white at the transparent index or at random.
      std::vector<RGBQUAD> maskTable(size_t(rnd(1, ib == 1 ? 2 : 256)), 0);
      for (auto& c : maskTable) c = rng() % 8 == 0 ? 0xFFFFFF : rng() % 8 == 0 ? pool[rng() % pool.size()] : 0;
      std::vector<RGBQUAD> own(256);
      // The picture's own table is saved, to be restored after the mask pass and compared after
      // the fused call.
      const int ownCount = GetDIBColorTable(image.dc, 0, 256, own.data());
      host::gdi::raster::UseVectorFilters(vectorPair);
      // The two-step reference ANDs the picture seen through the mask table, restores the real
      // table, then ORs the picture.
      SetDIBColorTable(image.dc, 0, int(maskTable.size()), maskTable.data());
      ASSERT_TRUE(StretchBlt(pair.dc, b.x, b.y, b.w, b.h, image.dc, b.sx, b.sy, b.sw, b.sh, SRCAND));
      SetDIBColorTable(image.dc, 0, ownCount, own.data());
      ASSERT_TRUE(StretchBlt(pair.dc, b.x, b.y, b.w, b.h, image.dc, b.sx, b.sy, b.sw, b.sh, SRCPAINT));
      host::gdi::raster::UseVectorFilters(vectorFused);
      ASSERT_TRUE(MaskedStretchBltByTable(fused.dc, b.x, b.y, b.w, b.h, image.dc, b.sx, b.sy, b.sw, b.sh,
                                          maskTable.data(), int(maskTable.size())));
      // The fused call must leave the picture's colour table as it found it.
      std::vector<RGBQUAD> after(256);
      GetDIBColorTable(image.dc, 0, 256, after.data());
      ASSERT_EQ(after, own) << "the picture's table changed";
    } else {
      // With no mask the picture itself is ANDed first, as the fused call is given no mask.
      HDC maskSource = maskKind == 0 ? image.dc : mask.dc;
      host::gdi::raster::UseVectorFilters(vectorPair);
      if (onColor) {
        // Normalised destination rectangle. For x = 10 and w = -4 it spans left 7 to right 11.
        const Rect r{b.w < 0 ? b.x + b.w + 1 : b.x, b.h < 0 ? b.y + b.h + 1 : b.y, (b.w < 0 ? b.x + b.w + 1 : b.x) + std::abs(b.w),
                     (b.h < 0 ? b.y + b.h + 1 : b.y) + std::abs(b.h)};
        HBRUSH brush = CreateSolidBrush(background);
        FillRect(pair.dc, &r, brush);
        DeleteObject(brush);
      }
      ASSERT_TRUE(StretchBlt(pair.dc, b.x, b.y, b.w, b.h, maskSource, b.sx, b.sy, b.sw, b.sh, SRCAND));
      ASSERT_TRUE(StretchBlt(pair.dc, b.x, b.y, b.w, b.h, image.dc, b.sx, b.sy, b.sw, b.sh, SRCPAINT));
      host::gdi::raster::UseVectorFilters(vectorFused);
      // A null mask selects the fused call's no-mask path.
      HBITMAP maskBitmap = maskKind == 0 ? nullptr : mask.bitmap;
      ASSERT_TRUE(onColor ? MaskedStretchBltOnColor(fused.dc, b.x, b.y, b.w, b.h, image.dc, b.sx, b.sy, b.sw,
                                                    b.sh, maskBitmap, background)
                          : MaskedStretchBlt(fused.dc, b.x, b.y, b.w, b.h, image.dc, b.sx, b.sy, b.sw, b.sh,
                                             maskBitmap));
    }
    // The fused result must equal the two-step result in every byte, padding included.
    ASSERT_TRUE(SameBytes(fused, pair));
  }
  host::gdi::raster::UseVectorFilters(vectorsBefore);
}

// What a repaint of the screen saver draws: a canvas (a 24-bit picture and a 1-bit mask
// with holes, edges and stray pixels) enlarged over a 32-bit window whose rows start on
// 32-byte boundaries, through clip rectangles on 8-pixel columns, where the vector code
// writes whole blocks and reuses one pair of picture rows for several window rows. It
// must match the mask and then the picture drawn by the portable code.
TEST_F(BlitTest, CanvasThroughAlignedClipsEqualsMaskThenPicture) {
  const uint32_t seed = 20261216;
  std::mt19937 rng(seed);
  const std::vector<RGBQUAD> pool = ColourPool(rng, 30);
  auto rnd = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  const bool vectorsBefore = host::gdi::raster::UseVectorFilters(true);
  for (int n = 0; n < 300; ++n) {
    const int iw = rnd(8, 60), ih = rnd(2, 24);
    // A 24-bit picture and a black-and-white 1-bit mask of the same size.
    Surface image(iw, ih, 24, rng() % 2), mask(iw, ih, 1, rng() % 2, {0, 0xFFFFFF});
    FillRandom(image, rng, pool, rng() % 2);
    for (int y = 0; y < ih; ++y) {
      // 0, 1: one colour; 2: a hole; 3, 4: one change either way; 5: stray pixels
      const int kind = rnd(0, 5), a = rnd(0, iw - 1), b = rnd(a, iw - 1);
      for (int x = 0; x < iw; ++x)
        mask.set(x, y, kind < 2    ? uint32_t(kind)
                       : kind == 2 ? uint32_t(x >= a && x <= b)
                       : kind < 5  ? uint32_t((x >= a) == (kind == 3))
                                   : uint32_t(rng() % 16 == 0));
    }
    // Widths are multiples of 8 from 16 to 320. Heights are never below the picture's, so rows are
    // only enlarged or copied.
    const int dw = 8 * rnd(2, 40), dh = rnd(ih, 5 * ih);
    const bool topDown = rng() % 2, onColor = rng() % 2, mirrored = rng() % 5 == 0;
    const COLORREF background = pool[rng() % pool.size()];
    Surface pair(dw, dh, 32, topDown), fused(dw, dh, 32, topDown);
    FillRandom(pair, rng, pool, false);
    std::memcpy(fused.view.bits, pair.view.bits, size_t(pair.view.stride) * size_t(dh));
    // Clip columns start and end on multiples of 8, with the right edge capped at the window
    // width.
    const int left = 8 * rnd(0, dw / 8 - 1), right = std::min(dw, left + 8 * rnd(1, dw / 8));
    // top < bottom, so the clip is never empty.
    const int top = rnd(0, dh - 1), bottom = rnd(top + 1, dh);
    const Rect clip{left, top, right, bottom};
    // Mirroring draws the whole width right to left from the last column.
    const int x = mirrored ? dw - 1 : 0, w = mirrored ? -dw : dw;
    SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(n));
    for (Surface* d : {&pair, &fused}) {
      SetClipRect(d->dc, &clip);
      SetStretchBltMode(d->dc, HALFTONE);
    }
    // The two-step reference is drawn with the vector code off; the fused call below has it on.
    host::gdi::raster::UseVectorFilters(false);
    if (onColor) {
      HBRUSH brush = CreateSolidBrush(background);
      // The blit covers the whole window, so the clip rectangle is exactly the area drawn.
      FillRect(pair.dc, &clip, brush);
      DeleteObject(brush);
    }
    ASSERT_TRUE(StretchBlt(pair.dc, x, 0, w, dh, mask.dc, 0, 0, iw, ih, SRCAND));
    ASSERT_TRUE(StretchBlt(pair.dc, x, 0, w, dh, image.dc, 0, 0, iw, ih, SRCPAINT));
    host::gdi::raster::UseVectorFilters(true);
    ASSERT_TRUE(onColor ? MaskedStretchBltOnColor(fused.dc, x, 0, w, dh, image.dc, 0, 0, iw, ih, mask.bitmap, background)
                        : MaskedStretchBlt(fused.dc, x, 0, w, dh, image.dc, 0, 0, iw, ih, mask.bitmap));
    ASSERT_TRUE(SameBytes(fused, pair));
  }
  host::gdi::raster::UseVectorFilters(vectorsBefore);
}

// A partial repaint draws one stretch through many clip rectangles, and the axis maps of
// the whole stretch are kept between blits: each blit must draw what maps built for it
// alone draw, whatever clips, offsets, mirrors and modes the kept maps were made for.
TEST_F(BlitTest, KeptAxisMapsDrawAsMapsBuiltPerBlit) {
  const uint32_t seed = 20261214;
  std::mt19937 rng(seed);
  const std::vector<RGBQUAD> pool = ColourPool(rng, 30);
  auto rnd = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  // One picture and mask for the whole test, so every blit reads the same source.
  Surface image(37, 23, 24), mask(37, 23, 1, false, {0, 0xFFFFFF});
  FillRandom(image, rng, pool, true);
  FillRandom(mask, rng, pool, true);
  // Few geometries, so that kept maps are met again, differing in one value at a time.
  const Blit shapes[] = {{0, 0, 90, 61, 0, 0, 37, 23, SRCCOPY, true},  {1, 0, 90, 61, 0, 0, 37, 23, SRCCOPY, true},
                         {0, 2, 90, 61, 0, 1, 37, 23, SRCCOPY, true},  {0, 0, 89, 60, 0, 0, 37, 23, SRCCOPY, true},
                         {89, 0, -90, 61, 0, 0, 37, 23, SRCCOPY, true}, {0, 0, 90, 61, 36, 22, -37, -23, SRCCOPY, true},
                         {-5, -3, 20, 11, 2, 3, 33, 19, SRCCOPY, true}, {3, 4, 70, 50, 4, 2, 40, 30, SRCCOPY, true}};
  // UseAxisCache returns the previous setting, restored at the end.
  const bool before = host::gdi::raster::UseAxisCache(true);
  for (int db : {32, 24}) {
    Surface kept(90, 61, db), built(90, 61, db);
    FillRandom(kept, rng, pool, false);
    // Both destinations start identical and are never reset, so any one difference shows in every
    // later comparison.
    std::memcpy(built.view.bits, kept.view.bits, size_t(kept.view.stride) * 61);
    for (int n = 0; n < 300; ++n) {
      const Blit& b = shapes[rng() % std::size(shapes)];
      const bool halftone = rng() % 4 != 0, masked = rng() % 2;
      // Each edge is drawn on its own, so a clip may be empty or have its right or bottom before
      // its left or top.
      const Rect clip{rnd(0, 89), rnd(0, 60), rnd(0, 90), rnd(0, 61)};
      SCOPED_TRACE("seed " + std::to_string(seed) + " destination " + std::to_string(db) + " case " +
                   std::to_string(n) + ": " + b.str() + (halftone ? " halftone" : "") +
                   (masked ? " masked" : ""));
      for (Surface* s : {&kept, &built}) {
        // The cache is on only for the kept surface; the built surface makes fresh maps for every
        // blit.
        host::gdi::raster::UseAxisCache(s == &kept);
        SetClipRect(s->dc, &clip);
        SetStretchBltMode(s->dc, halftone ? HALFTONE : COLORONCOLOR);
        ASSERT_TRUE(masked ? MaskedStretchBlt(s->dc, b.x, b.y, b.w, b.h, image.dc, b.sx, b.sy, b.sw, b.sh, mask.bitmap)
                           : StretchBlt(s->dc, b.x, b.y, b.w, b.h, image.dc, b.sx, b.sy, b.sw, b.sh, SRCCOPY));
      }
      ASSERT_TRUE(SameBytes(kept, built));
    }
  }
  host::gdi::raster::UseAxisCache(before);
}

// Rows of a mask that are one colour throughout skip the filter, others are filtered only
// between their first and last changes (the ends, of one colour or two, are filled), and
// a row's memory is rewritten only
// where the row it held before differed: a 1-bit picture must stretch to the very bytes
// of the same pixels held in 8 bits, which are filtered in full.
TEST_F(BlitTest, OneBitRowsOfOneColourStretchAsFilteredRows) {
  const uint32_t seed = 20261215;
  std::mt19937 rng(seed);
  auto rnd = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  const bool vectorsBefore = host::gdi::raster::UseVectorFilters(true);
  for (int n = 0; n < 400; ++n) {
    // The second colour is white half the time, otherwise random.
    const std::vector<RGBQUAD> table = {uint32_t(rng() & 0xFFFFFF), rng() % 2 ? 0xFFFFFFu : uint32_t(rng() & 0xFFFFFF)};
    // The 8-bit table repeats the two colours at indices 0 and 1, so both pictures hold the same
    // colours.
    std::vector<RGBQUAD> table8(256, 0);
    std::copy(table.begin(), table.end(), table8.begin());
    const int sw = rnd(1, 200), sh = rnd(1, 12), db = rng() % 2 ? 32 : 24;
    Surface bits1(sw, sh, 1, false, table), bits8(sw, sh, 8, false, table8);
    for (int y = 0; y < sh; ++y) {
      // 0, 1: one colour; 2: a run of the other; 3: noise; 4, 5: one change either way
      const int kind = rnd(0, 5);
      const int runLo = rnd(0, sw - 1), runHi = rnd(runLo, sw - 1);
      for (int x = 0; x < sw; ++x) {
        // Kind 3 is noise. Kind 4 is colour 1 from runLo on, and kind 5 the opposite.
        const uint32_t v = kind < 2    ? uint32_t(kind)
                           : kind == 2 ? uint32_t(x >= runLo && x <= runHi)
                           : kind == 3 ? rng() & 1
                                       : uint32_t((x >= runLo) == (kind == 4));
        bits1.set(x, y, v);
        bits8.set(x, y, v);
      }
    }
    // Half of them the whole picture enlarged, as a canvas is: long runs of one colour.
    const bool whole = rng() % 2;
    // A whole-picture case is always wider than the source, from sw + 1 up to 3 * sw.
    const int dw = whole ? sw + rnd(1, 2 * sw) : rnd(1, 150), dh = rnd(1, 30);
    // Whole cases span the full width, mirrored one time in four. Heights may reach past the
    // source.
    const int ew = (whole ? sw : rnd(1, sw + 2)) * (rng() % 4 ? 1 : -1), eh = rnd(1, sh + 2) * (rng() % 4 ? 1 : -1);
    // A mirrored whole case starts at the last column so the span still covers every column.
    const int sx = whole ? (ew < 0 ? sw - 1 : 0) : rnd(-2, sw - 1), sy = rnd(-2, sh - 1);
    // The clip always has the full height. Outside whole cases it is a band of columns.
    const Rect clip = whole ? Rect{0, 0, dw, dh} : Rect{rnd(0, dw / 2), 0, rnd(dw / 2 + 1, dw), dh};
    // Whole cases always use the vector code; the others use it half the time.
    host::gdi::raster::UseVectorFilters(whole || rng() % 2);
    Surface from1(dw, dh, db), from8(dw, dh, db);
    for (Surface* d : {&from1, &from8}) {
      SetStretchBltMode(d->dc, HALFTONE);
      SetClipRect(d->dc, &clip);
      // The same call on both surfaces, differing only in the source's depth.
      ASSERT_TRUE(StretchBlt(d->dc, 0, 0, dw, dh, d == &from1 ? bits1.dc : bits8.dc, sx, sy, ew, eh, SRCCOPY));
    }
    SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(n));
    ASSERT_TRUE(SameBytes(from1, from8));
  }
  host::gdi::raster::UseVectorFilters(vectorsBefore);
}

// The filter's working memory depends on the widths involved, not on the source's
// height, and a blit that needed more than the thread keeps gives it back.
TEST_F(BlitTest, OutsizedCanvasesLeaveLittleFilterScratch) {
  struct Case {
    const char* what;
    int sw, sh;
  };
  // One case is tall and narrow and the other wide and flat. Each would need large scratch if it
  // grew with the wrong dimension.
  for (const Case c : {Case{"tall", 10, 60000}, Case{"wide", 1500000, 1}}) {
    SCOPED_TRACE(c.what);
    Surface image(c.sw, c.sh, 24), mask(c.sw, c.sh, 1), screen(64, 36, 32);
    SetStretchBltMode(screen.dc, HALFTONE);
    ASSERT_TRUE(MaskedStretchBlt(screen.dc, 0, 0, 64, 36, image.dc, 0, 0, c.sw, c.sh, mask.bitmap));
    ASSERT_TRUE(StretchBlt(screen.dc, 0, 0, 64, 36, image.dc, 0, 0, c.sw, c.sh, SRCCOPY));
    // After both blits the scratch held must not exceed what the filter keeps between blits.
    EXPECT_LE(host::gdi::raster::HalftoneScratchBytes(), host::gdi::raster::FilterScratch::kKeepBytes);
  }
}

// 8-bit rows copied 1:1 (a frame into the strip, the canvas or its mask) take their own
// loops per destination format; rows long enough for whole bytes and words, at every
// alignment, with each raster operation.
TEST_F(BlitTest, IndexedRowsCopiedOneToOneMatchTheReference) {
  const uint32_t seed = 20261214;
  std::mt19937 rng(seed);
  const std::vector<RGBQUAD> pool = ColourPool(rng, 12);
  const uint32_t rops[] = {SRCCOPY, SRCAND, SRCPAINT};
  const int formats[] = {1, 8, 24, 32};
  for (int n = 0; n < 400; ++n) {
    // Destination depths cycle with the case number.
    const int db = formats[n % 4];
    // Offsets up to 15 place the first written pixel at every bit and byte alignment.
    const int w = 1 + int(rng() % 70), h = 1 + int(rng() % 4), x = int(rng() % 16);
    // Three extra source columns keep every source offset (0-3) inside the bitmap.
    Surface src(w + 3, h, 8, rng() % 2, RandomTable(rng, 256, pool));
    Surface dst(w + 20, h, db, rng() % 2, db <= 8 ? RandomTable(rng, db == 1 ? 2 : 256, pool) : std::vector<RGBQUAD>{});
    for (int yy = 0; yy < h; ++yy)
      for (int xx = 0; xx < w + 3; ++xx) src.set(xx, yy, rng() % 256);
    // A random fill gives AND and OR some content to combine with.
    dst.fillBytes(uint8_t(rng()));
    // Same-size extents and no halftone make this a plain 1:1 copy.
    const Blit b{x, 0, w, h, int(rng() % 4), 0, w, h, rops[rng() % 3], false};
    const Image want = Reference(Snapshot(src), Snapshot(dst), b, {0, 0, dst.width(), dst.height()});
    ASSERT_TRUE(BitBlt(dst.dc, b.x, b.y, b.w, b.h, src.dc, b.sx, b.sy, b.rop));
    SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(n) + ": 8 -> " +
                 std::to_string(db) + " bits, " + b.str());
    ASSERT_TRUE(Matches(dst, want, 0));
  }
}

// AND over all-ones and OR over all-zeros must equal a halftone copy: checks that the
// raster operation is applied in the filtered path too.
TEST_F(BlitTest, HalftoneAppliesTheRasterOperation) {
  Surface src(7, 5, 24);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) src.set(x, y, uint32_t(x * 40) | uint32_t(y * 60) << 8 | 0x300000);
  for (int bits : {24, 32}) {
    Surface copy(20, 11, bits), anded(20, 11, bits), ored(20, 11, bits);
    // ANDing over all ones gives the copy, while the ored surface is expected to start at zero so
    // OR gives the copy.
    anded.fillBytes(0xFF);
    for (Surface* s : {&copy, &anded, &ored}) SetStretchBltMode(s->dc, HALFTONE);
    StretchBlt(copy.dc, 0, 0, 20, 11, src.dc, 0, 0, 7, 5, SRCCOPY);
    StretchBlt(anded.dc, 0, 0, 20, 11, src.dc, 0, 0, 7, 5, SRCAND);
    StretchBlt(ored.dc, 0, 0, 20, 11, src.dc, 0, 0, 7, 5, SRCPAINT);
    for (int y = 0; y < 11; ++y)
      for (int x = 0; x < 20; ++x) {
        // The top byte is left out because the anded surface started with every byte at 0xFF.
        EXPECT_EQ(anded.get(x, y) & 0xFFFFFF, copy.get(x, y) & 0xFFFFFF) << bits << " " << x << "," << y;
        EXPECT_EQ(ored.get(x, y), copy.get(x, y)) << bits << " " << x << "," << y;
      }
  }
}

TEST_F(BlitTest, HalftoneOfAFlatAreaKeepsItsColour) {
  // The single table entry is the only colour, so every weighted average of its pixels must come
  // back unchanged.
  Surface src(5, 3, 8, false, {0x00123456});
  // One destination enlarges and the other shrinks, so both filter paths are exercised.
  Surface big(17, 9, 32), small(2, 1, 32);
  SetStretchBltMode(big.dc, HALFTONE);
  SetStretchBltMode(small.dc, HALFTONE);
  StretchBlt(big.dc, 0, 0, 17, 9, src.dc, 0, 0, 5, 3, SRCCOPY);
  StretchBlt(small.dc, 0, 0, 2, 1, src.dc, 0, 0, 5, 3, SRCCOPY);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 17; ++x) ASSERT_EQ(big.get(x, y), 0x00123456u);
  // Only the second pixel of the shrunk row is checked.
  EXPECT_EQ(small.get(1, 0), 0x00123456u);
}

struct Tiny {
  const char* what;
  int srcBits, dstBits;
  std::vector<RGBQUAD> srcTable, dstTable;
  // Picture rows as text, drawn with Draw and read back with Read. In 1-bit rows '#' is index 1
  // and '.' is index 0.
  std::vector<std::string> src, dstBefore, want;
  Blit blit;
};

TEST_F(BlitTest, TinyExactCases) {
  const std::vector<RGBQUAD> grey = {0x000000, 0x111111, 0x222222, 0x333333, 0x444444, 0x555555,
                                     0x666666, 0x777777};
  const std::vector<RGBQUAD> bw = {0x000000, 0xFFFFFF};
  // Traced for the mask update: "0120" maps to black, black, white, black, i.e. bits 0010, and
  // 1111 AND 0010 gives "..#.". "2222" is all white, so "#..#" survives.
  const std::vector<RGBQUAD> maskTable = {0, 0, 0xFFFFFF, 0};  // index 2 is transparent
  const Tiny cases[] = {
      {"mirror left to right", 8, 8, grey, grey, {"0123"}, {"7777"}, {"3210"},
       {0, 0, 4, 1, 3, 0, -4, 1, SRCCOPY, false}},
      {"mirror through a negative destination extent", 8, 8, grey, grey, {"0123"}, {"7777"}, {"3210"},
       {3, 0, -4, 1, 0, 0, 4, 1, SRCCOPY, false}},
      {"double width, nearest", 8, 8, grey, grey, {"012"}, {"777777"}, {"001122"},
       {0, 0, 6, 1, 0, 0, 3, 1, SRCCOPY, false}},
      {"halve, nearest takes the centre sample", 8, 8, grey, grey, {"01234567"}, {"7777"}, {"1357"},
       {0, 0, 4, 1, 0, 0, 8, 1, SRCCOPY, false}},
      {"mask update: opaque pixels clear transparent bits", 8, 1, maskTable, bw, {"0120", "2222"},
       {"####", "#..#"}, {"..#.", "#..#"}, {0, 0, 4, 2, 0, 0, 4, 2, SRCAND, false}},
      {"mask copy: all opaque", 8, 1, {0, 0, 0, 0}, bw, {"0120"}, {"####"}, {"...."},
       {0, 0, 4, 1, 0, 0, 4, 1, SRCCOPY, false}},
      {"clipped at the left and top edges", 8, 8, grey, grey, {"01", "23"}, {"77", "77"}, {"37", "77"},
       {-1, -1, 2, 2, 0, 0, 2, 2, SRCCOPY, false}},
      {"source partly outside leaves the rest", 8, 8, grey, grey, {"01"}, {"777"}, {"177"},
       {0, 0, 3, 1, 1, 0, 3, 1, SRCCOPY, false}},
      {"OR of indices", 8, 8, grey, grey, {"0124"}, {"1111"}, {"1135"},
       {0, 0, 4, 1, 0, 0, 4, 1, SRCPAINT, false}},
      {"indexed to indexed through colours", 8, 8, {0x000000, 0x777777}, grey, {"0101"}, {"3333"},
       {"0707"}, {0, 0, 4, 1, 0, 0, 4, 1, SRCCOPY, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Sources are built with one orientation and destinations with the other, so every case also
    // crosses orientations.
    Surface src(int(c.src[0].size()), int(c.src.size()), c.srcBits, false, c.srcTable);
    Surface dst(int(c.dstBefore[0].size()), int(c.dstBefore.size()), c.dstBits, true, c.dstTable);
    Draw(src, c.src);
    Draw(dst, c.dstBefore);
    const Blit& b = c.blit;
    // Every case goes through StretchBlt, including those with equal extents.
    ASSERT_TRUE(StretchBlt(dst.dc, b.x, b.y, b.w, b.h, src.dc, b.sx, b.sy, b.sw, b.sh, b.rop));
    EXPECT_EQ(Read(dst), c.want);
  }
}

TEST_F(BlitTest, ColourSourceIntoOneBitTakesTheNearerColour) {
  Surface src(4, 1, 24);
  src.set(0, 0, 0x000000);
  src.set(1, 0, 0x202020);
  src.set(2, 0, 0xF0F0F0);
  // Against black and white, 0x808080 is 127 per channel from white and 128 from black, so it
  // lands on the '#' side, as 0xF0F0F0 does.
  src.set(3, 0, 0x808080);
  Surface dst(4, 1, 1);
  BitBlt(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(Read(dst), std::vector<std::string>{"..##"});
}

// The painter flips a band of the strip in place with a negative source extent.
TEST_F(BlitTest, SelfBlitReadsTheSourceBeforeWriting) {
  // Table entry i is the value i, so the test can track index and colour together.
  Surface s(4, 3, 8, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
  Draw(s, {"0123", "4567", "89ab"});
  // Source rows 2 down to 0 onto rows 0-2 flip the picture vertically in place.
  ASSERT_TRUE(StretchBlt(s.dc, 0, 0, 4, 3, s.dc, 0, 2, 4, -3, SRCCOPY));
  EXPECT_EQ(Read(s), (std::vector<std::string>{"89ab", "4567", "0123"}));
  // A source starting at column 3 with width -4 flips each row horizontally in place.
  ASSERT_TRUE(StretchBlt(s.dc, 0, 0, 4, 3, s.dc, 3, 0, -4, 3, SRCCOPY));
  EXPECT_EQ(Read(s), (std::vector<std::string>{"ba98", "7654", "3210"}));
  // Overlapping shift by one column.
  ASSERT_TRUE(BitBlt(s.dc, 1, 0, 3, 1, s.dc, 0, 0, SRCCOPY));
  // Reading before writing gives "bba9". Copying left to right over the same row while reading it
  // would give "bbbb".
  EXPECT_EQ(Read(s)[0], "bba9");
}

TEST_F(BlitTest, BadArgumentsFailOrDrawNothing) {
  Surface src(4, 4, 8), dst(4, 4, 8);
  dst.fillBytes(0xEE);
  // Calls with a zero extent or an unsupported operation fail, while blits that fall wholly
  // outside succeed and draw nothing.
  EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 0, 4, src.dc, 0, 0, SRCCOPY)) << "zero width";
  EXPECT_FALSE(StretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 4, 0, SRCCOPY)) << "zero source height";
  EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 0x00660046)) << "unsupported raster operation";
  EXPECT_TRUE(BitBlt(dst.dc, 100, 100, 4, 4, src.dc, 0, 0, SRCCOPY)) << "wholly outside";
  EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 4, 4, src.dc, 50, 50, SRCCOPY)) << "source wholly outside";
  // Extreme coordinates and extents must succeed without drawing.
  EXPECT_TRUE(StretchBlt(dst.dc, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, src.dc, INT32_MAX,
                         INT32_MAX, INT32_MIN + 1, INT32_MIN + 1, SRCCOPY));
  // Every pixel still holds the fill byte, so none of these calls wrote anything.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.get(x, y), 0xEEu);
  // The mask bitmap is deselected and deleted, and the surface stops referring to it, leaving
  // `gone` as a stale handle.
  Surface deleted(4, 4, 1);
  HBITMAP gone = deleted.bitmap;
  SelectObject(deleted.dc, deleted.previous);
  DeleteObject(gone);
  deleted.bitmap = nullptr;
  EXPECT_FALSE(MaskedStretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 4, 4, gone)) << "deleted mask";
  EXPECT_FALSE(MaskedStretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 0, 4, nullptr)) << "zero source width";
  // The screen DC has no pixels here, so blits onto it fail.
  HDC screen = GetDC(nullptr);
  EXPECT_FALSE(BitBlt(screen, 0, 0, 4, 4, src.dc, 0, 0, SRCCOPY)) << "the screen DC draws nowhere";
  EXPECT_FALSE(MaskedStretchBlt(screen, 0, 0, 4, 4, src.dc, 0, 0, 4, 4, nullptr)) << "nor masked";
  ReleaseDC(nullptr, screen);
}

}  // namespace
}  // namespace gdi_test
