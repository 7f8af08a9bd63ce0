// Halftone stretching into 24 and 32-bit destinations: a separable filter with 8-bit
// weights and 8-bit intermediate rows. Each source row that is needed is filtered horizontally once and kept; each
// destination row is then a weighted sum of a few of those rows, written with the
// raster operation in the same pass.
#include <algorithm>
#include <cstring>

#include "host/gdi/raster.h"

namespace host::gdi::raster {

namespace {

// GCC builds the hot loop twice, for AVX2 and for any x86-64, and picks one at load
// time; clang (the fuzzing build) does not clone templates.
#if defined(__clang__) || !defined(__x86_64__)
#define UMBREX_CLONES
#else
#define UMBREX_CLONES [[gnu::target_clones("avx2", "default")]]
#endif

enum class Op { Copy, And, Paint };

template <Op R>
inline void Put(uint8_t& d, uint32_t v) {
  if constexpr (R == Op::Copy) d = uint8_t(v);
  else if constexpr (R == Op::And) d = uint8_t(d & v);
  else d = uint8_t(d | v);
}

// Destination row = sum of weighted filtered rows, rounded; `len` is pixels x channels.
// The two-tap case (enlarging) stays in 16-bit lanes so that it vectorises well.
template <Op R>
UMBREX_CLONES void VerticalRow(const uint8_t* const* src, const uint16_t* w, int taps, int len,
                               uint8_t* d) {
  if (taps == 2) {
    const uint8_t* a = src[0];
    const uint8_t* b = src[1];
    const uint16_t wa = w[0], wb = w[1];
    for (int i = 0; i < len; ++i)
      Put<R>(d[i], uint16_t(uint16_t(wa * a[i]) + uint16_t(wb * b[i]) + 128u) >> 8);
    return;
  }
  for (int i = 0; i < len; ++i) {
    uint32_t acc = 128u;
    for (int k = 0; k < taps; ++k) acc += uint32_t(w[k]) * src[k][i];
    Put<R>(d[i], acc >> 8);
  }
}

// Four channels at once: red and blue, then green and the spare byte, each pair in the
// 16-bit halves of one 32-bit word (255 x 256 fits a half).
void HorizontalRow2Taps4(const uint32_t* px, const int* idx, const uint16_t* w, int n,
                         uint8_t* out) {
  for (int i = 0; i < n; ++i, idx += 2, w += 2) {
    const uint32_t a = px[idx[0]], b = px[idx[1]];
    const uint32_t wa = w[0], wb = w[1];
    const uint32_t rb = (a & 0x00FF00FF) * wa + (b & 0x00FF00FF) * wb + 0x00800080;
    const uint32_t ga = ((a >> 8) & 0x00FF00FF) * wa + ((b >> 8) & 0x00FF00FF) * wb + 0x00800080;
    const uint32_t v = ((rb >> 8) & 0x00FF00FF) | (ga & 0xFF00FF00);
    std::memcpy(out + 4 * size_t(i), &v, 4);
  }
}

template <int C>
void HorizontalRow(const uint8_t* px, const int* idx, const uint16_t* w, int taps, int n,
                   uint8_t* out) {
  if (taps == 2) {
    for (int i = 0; i < n; ++i, idx += 2, w += 2, out += C) {
      const uint8_t* a = px + 4 * idx[0];
      const uint8_t* b = px + 4 * idx[1];
      for (int c = 0; c < C; ++c) out[c] = uint8_t((w[0] * a[c] + w[1] * b[c] + 128) >> 8);
    }
    return;
  }
  for (int i = 0; i < n; ++i, idx += taps, w += taps, out += C) {
    uint32_t acc[C] = {};
    for (int k = 0; k < taps; ++k) {
      const uint8_t* p = px + 4 * idx[k];
      for (int c = 0; c < C; ++c) acc[c] += uint32_t(w[k]) * p[c];
    }
    for (int c = 0; c < C; ++c) out[c] = uint8_t((acc[c] + 128) >> 8);
  }
}

template <Op R>
void Run(const ColorSource& s, const SourceRows& rows, const AxisMap& xs, const AxisMap& ys,
         Bitmap& dst) {
  const int C = dst.bitCount == 32 ? 4 : 3;
  const int n = xs.size();
  const auto [colLoIt, colHiIt] = std::minmax_element(xs.tapIndex.begin(), xs.tapIndex.end());
  const auto [rowLoIt, rowHiIt] = std::minmax_element(ys.tapIndex.begin(), ys.tapIndex.end());
  const int colLo = *colLoIt, colCount = *colHiIt - colLo + 1;
  const int rowLo = *rowLoIt, rowCount = *rowHiIt - rowLo + 1;

  static thread_local std::vector<int> columns, relIndex;
  static thread_local std::vector<uint32_t> pixels;
  static thread_local std::vector<uint8_t> filtered;
  static thread_local std::vector<uint8_t> ready;
  columns.resize(size_t(colCount));
  for (int i = 0; i < colCount; ++i) columns[size_t(i)] = colLo + i;
  relIndex.resize(xs.tapIndex.size());
  for (size_t i = 0; i < xs.tapIndex.size(); ++i) relIndex[i] = xs.tapIndex[i] - colLo;
  pixels.resize(size_t(colCount));
  const size_t rowLen = size_t(n) * size_t(C);
  filtered.resize(size_t(rowCount) * rowLen);
  ready.assign(size_t(rowCount), 0);

  auto filteredRow = [&](int r) -> const uint8_t* {
    uint8_t* out = &filtered[size_t(r - rowLo) * rowLen];
    if (!ready[size_t(r - rowLo)]) {
      FetchColors(s, rows.row(r), columns.data(), colCount, pixels.data());
      const auto* px = reinterpret_cast<const uint8_t*>(pixels.data());
      if (C == 4 && xs.taps == 2)
        HorizontalRow2Taps4(pixels.data(), relIndex.data(), xs.tapWeight.data(), n, out);
      else if (C == 4) HorizontalRow<4>(px, relIndex.data(), xs.tapWeight.data(), xs.taps, n, out);
      else HorizontalRow<3>(px, relIndex.data(), xs.tapWeight.data(), xs.taps, n, out);
      ready[size_t(r - rowLo)] = 1;
    }
    return out;
  };

  std::vector<const uint8_t*> taps(size_t(ys.taps));
  for (int j = 0; j < ys.size(); ++j) {
    const int* idx = &ys.tapIndex[size_t(j) * size_t(ys.taps)];
    const uint16_t* w = &ys.tapWeight[size_t(j) * size_t(ys.taps)];
    for (int k = 0; k < ys.taps; ++k) taps[size_t(k)] = filteredRow(idx[k]);
    uint8_t* d = dst.row(ys.first + j) + size_t(C) * size_t(xs.first);
    VerticalRow<R>(taps.data(), w, ys.taps, int(rowLen), d);
  }
}

}  // namespace

void HalftoneBlit(const ColorSource& s, const SourceRows& rows, const AxisMap& xs,
                  const AxisMap& ys, Bitmap& dst, uint32_t rop) {
  if (rop == SRCAND) Run<Op::And>(s, rows, xs, ys, dst);
  else if (rop == SRCPAINT) Run<Op::Paint>(s, rows, xs, ys, dst);
  else Run<Op::Copy>(s, rows, xs, ys, dst);
}

}  // namespace host::gdi::raster
