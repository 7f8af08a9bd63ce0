// The horizontal half of the halftone filter. Enlarging (two taps per output) is the
// case that runs ten times a second at full screen, so it has an AVX2 kernel; every
// other case takes the portable loops. Both give the same bytes.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <tuple>
#include <utility>

#include "host/gdi/raster.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define UMBREX_X86 1
#endif

namespace host::gdi::raster {

namespace {

std::atomic<bool> vectorFilters{true};

bool HaveAvx2() {
#if defined(UMBREX_X86)
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
#else
  return false;
#endif
}

void FetchRunPortable(const ColorSource& s, const uint8_t* row, int first, int n, uint32_t* out) {
  switch (s.bitCount) {
    case 1:
      for (int i = 0; i < n; ++i) {
        const int x = first + i;
        out[i] = s.colors[(row[x >> 3] >> (7 - (x & 7))) & 1];
      }
      break;
    case 8:
      row += first;
      for (int i = 0; i < n; ++i) out[i] = s.colors[row[i]];
      break;
    case 24:
      row += 3 * size_t(first);
      for (int i = 0; i < n; ++i, row += 3)
        out[i] = uint32_t(row[0]) | uint32_t(row[1]) << 8 | uint32_t(row[2]) << 16;
      break;
    case 32:
      std::memcpy(out, row + 4 * size_t(first), 4 * size_t(n));
      for (int i = 0; i < n; ++i) out[i] &= 0x00FFFFFF;
      break;
  }
}

#if defined(UMBREX_X86)
// Eight pixels per step for the two formats a stretched canvas has: its 24-bit picture
// and its 1-bit mask. Returns how many pixels it did; the caller does the rest.
[[gnu::target("avx2")]] int FetchRunAvx2(const ColorSource& s, const uint8_t* row, int first, int n,
                                         uint32_t* out) {
  int i = 0;
  if (s.bitCount == 24) {
    // Two 16-byte loads put pixels 0-3 and 4-7 at the start of each lane; the second
    // reads 4 bytes past the 8 pixels, so the loop stops 2 pixels early.
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const uint8_t* p = row + 3 * size_t(first);
    for (; i + 10 <= n; i += 8, p += 24) {
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
      const __m256i v = _mm256_shuffle_epi8(_mm256_set_m128i(hi, lo), spread);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
    }
  } else if (s.bitCount == 1) {
    // Leading pixels up to a byte boundary go through the portable code.
    i = std::min(n, (8 - (first & 7)) & 7);
    FetchRunPortable(s, row, first, i, out);
    const __m256i bits = _mm256_setr_epi32(0x80, 0x40, 0x20, 0x10, 8, 4, 2, 1);
    const __m256i zero = _mm256_set1_epi32(int(s.colors[0]));
    const __m256i one = _mm256_set1_epi32(int(s.colors[1]));
    const uint8_t* p = row + ((first + i) >> 3);
    for (; i + 8 <= n; i += 8, ++p) {
      const __m256i set = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(*p), bits), bits);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_blendv_epi8(zero, one, set));
    }
  }
  return i;
}
#endif

// Reads the `n` pixels of a row from column `first` on as colours.
void FetchRun(const ColorSource& s, const uint8_t* row, int first, int n, uint32_t* out) {
  int done = 0;
#if defined(UMBREX_X86)
  if (VectorFiltersOn() && (s.bitCount == 24 || s.bitCount == 1))
    done = FetchRunAvx2(s, row, first, n, out);
#endif
  FetchRunPortable(s, row, first + done, n - done, out + done);
}

int BitAt(const uint8_t* row, int x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// Where a 1-bit row changes within [first, first + n): the first column whose bit is not
// `front` and the last whose bit is not `back`, as offsets from `first` (the second may
// lie before the first: a row that changes once). False when there are none: most rows
// of a mask are wholly opaque or wholly clear.
bool Changes(const uint8_t* row, int first, int n, int front, int back, int& lo, int& hi) {
  const int last = first + n - 1;
  const uint8_t allFront = front ? 0xFF : 0, allBack = back ? 0xFF : 0;
  auto word = [&](int x) {  // the 64 columns from x, a multiple of 8
    uint64_t w;
    std::memcpy(&w, row + (x >> 3), 8);
    return w;
  };
  // Bit by bit to a byte boundary, then whole words and bytes; in the first byte that
  // differs, the leading (or trailing) zeros of the difference count the columns.
  int x = first;
  while (x <= last && (x & 7) && BitAt(row, x) == front) ++x;
  if (x <= last && !(x & 7)) {
    while (x + 63 <= last && word(x) == (front ? ~uint64_t{0} : 0)) x += 64;
    while (x + 7 <= last && row[x >> 3] == allFront) x += 8;
    if (x + 7 <= last) x += __builtin_clz(unsigned(row[x >> 3] ^ allFront)) - 24;
    else
      while (x <= last && BitAt(row, x) == front) ++x;
  }
  if (x > last) return false;  // then the last bit is `front` too
  int y = last;
  while (y >= first && ((y + 1) & 7) && BitAt(row, y) == back) --y;
  if (y >= first && !((y + 1) & 7)) {
    while (y - 63 >= first && word(y - 63) == (back ? ~uint64_t{0} : 0)) y -= 64;
    while (y - 7 >= first && row[y >> 3] == allBack) y -= 8;
    if (y - 7 >= first) y -= __builtin_ctz(unsigned(row[y >> 3] ^ allBack));
    else
      while (y >= first && BitAt(row, y) == back) --y;
  }
  lo = x - first;
  hi = y - first;  // found: column x differs from front, so some column differs from back
  return true;
}

// Bytes [from, to) of a row of `channels`-byte pixels set to colour c: four-byte pixels
// one by one, a loop the compiler turns into wide stores; three-byte ones as one pixel,
// then what is done copied after itself.
void FillPixels(uint8_t* out, size_t from, size_t to, uint32_t c, int channels) {
  if (from >= to) return;
  if (channels == 4) {
    size_t at = from;
    for (; at + 4 <= to; at += 4) std::memcpy(out + at, &c, 4);
    std::memcpy(out + at, &c, to - at);
    return;
  }
  const size_t n = to - from, C = size_t(channels);
  std::memcpy(out + from, &c, std::min(C, n));
  for (size_t done = C; done < n; done *= 2) std::memcpy(out + from + done, out + from, std::min(done, n - done));
}

// Four channels at once: red and blue, then green and the spare byte, each pair in the
// 16-bit halves of one 32-bit word (255 x 256 + 128 fits a half).
void Filter2Taps4(const uint32_t* px, const int32_t* idx, const uint16_t* w, int n,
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
void FilterTaps(const uint8_t* px, const int32_t* idx, const uint16_t* w, int taps, int n,
                uint8_t* out) {
  for (int i = 0; i < n; ++i, idx += taps, w += taps, out += C) {
    uint32_t acc[C] = {};
    for (int k = 0; k < taps; ++k) {
      const uint8_t* p = px + 4 * idx[k];
      for (int c = 0; c < C; ++c) acc[c] += uint32_t(w[k]) * p[c];
    }
    for (int c = 0; c < C; ++c) out[c] = uint8_t((acc[c] + 128) >> 8);
  }
}

#if defined(UMBREX_X86)
// Eight outputs per step. The eight first taps lie within eight consecutive source
// pixels from the group's base, so two unaligned loads and a lane permutation fetch
// both taps without a gather; the second tap is always the pixel after the first (an
// output whose taps coincide has all its weight on the first). Per channel, with wb the
// second tap's weight: a x 256 + 128 + (b - a) x wb in 16-bit lanes, which is
// a x (256 - wb) + b x wb + 128 and fits them, so the wrapped sum is exact; then >> 8.
[[gnu::target("avx2")]] void Filter2Taps4Avx2(const uint32_t* px, const int32_t* groups,
                                              const uint16_t* weights, int groupCount,
                                              uint8_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i half = _mm256_set1_epi8(char(0x80));
  for (int g = 0; g < groupCount; ++g, groups += 9, weights += 32, out += 32) {
    const __m256i offsets = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(groups + 1));
    const uint32_t* base = px + groups[0];
    const __m256i a = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base)), offsets);
    const __m256i b = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + 1)), offsets);
    // Flat areas (a mask, a border) come out as they went in.
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
      continue;
    }
    // The unpacks work within 128-bit lanes: "lo" holds outputs 0, 1, 4, 5 and "hi"
    // outputs 2, 3, 6, 7; the weights are stored in that order and packing restores it.
    const __m256i wlo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights));
    const __m256i whi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + 16));
    const __m256i lo = _mm256_add_epi16(
        _mm256_unpacklo_epi8(half, a),
        _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpacklo_epi8(b, zero), _mm256_unpacklo_epi8(a, zero)), wlo));
    const __m256i hi = _mm256_add_epi16(
        _mm256_unpackhi_epi8(half, a),
        _mm256_mullo_epi16(_mm256_sub_epi16(_mm256_unpackhi_epi8(b, zero), _mm256_unpackhi_epi8(a, zero)), whi));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8)));
  }
}
#endif

// The first source column a map reads and how many it spans. The taps of an output step
// along the source with it, one way or the other, so they are bounded by those of the
// first and the last output.
std::pair<int, int> ColumnsRead(const AxisMap& xs) {
  const size_t taps = size_t(xs.taps), n = size_t(xs.size());
  const auto first = xs.tapIndex.begin(), last = xs.tapIndex.begin() + ptrdiff_t((n - 1) * taps);
  const auto [lo0, hi0] = std::minmax_element(first, first + ptrdiff_t(taps));
  const auto [lo1, hi1] = std::minmax_element(last, last + ptrdiff_t(taps));
  const int lo = std::min(*lo0, *lo1);
  return {lo, std::max(*hi0, *hi1) - lo + 1};
}

// Tables of the vector kernel for a map whose columns count from colLo: per 8 outputs a
// base column and 8 offsets, and the second-tap weights spread over the channels. The
// kernel needs two taps per output, the second equal to the first or the pixel after it,
// and each run of 8 outputs within 8 source pixels; false when the map is not so.
bool BuildVectorTables(const AxisMap& xs, int colLo, ScratchVector<int32_t>& groups,
                       ScratchVector<uint16_t>& weights) {
  if (xs.taps != 2) return false;
  const int n = xs.size();
  const int groupCount = (n + 7) / 8;
  groups.resize(size_t(groupCount) * 9);
  weights.resize(size_t(groupCount) * 32);
  for (int g = 0; g < groupCount; ++g) {
    int first[8];
    uint16_t weight[8];
    for (int k = 0; k < 8; ++k) {
      // The last group repeats its last output.
      const size_t i = size_t(std::min(8 * g + k, n - 1));
      const int a = xs.tapIndex[2 * i] - colLo, b = xs.tapIndex[2 * i + 1] - colLo;
      if (b != a && (b != a + 1 || xs.tapWeight[2 * i] + xs.tapWeight[2 * i + 1] != 256)) return false;
      first[k] = a;
      weight[k] = b == a ? uint16_t(0) : xs.tapWeight[2 * i + 1];
    }
    const int base = *std::min_element(first, first + 8);
    int32_t* group = &groups[size_t(g) * 9];
    group[0] = base;
    for (int k = 0; k < 8; ++k) {
      if (first[k] - base > 7) return false;
      group[1 + k] = first[k] - base;
    }
    static constexpr int kOrder[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    uint16_t* w = &weights[size_t(g) * 32];
    for (int k = 0; k < 8; ++k) std::fill(w + 4 * k, w + 4 * k + 4, weight[kOrder[k]]);
  }
  return true;
}

}  // namespace

bool UseVectorFilters(bool on) { return vectorFilters.exchange(on); }

bool VectorFiltersOn() { return vectorFilters.load(std::memory_order_relaxed) && HaveAvx2(); }

HorizontalFilter::HorizontalFilter(const AxisMap& xs, int channels, FilterScratch& scratch)
    : xs_(xs), scratch_(scratch), channels_(channels) {
  std::tie(colLo_, colCount_) = ColumnsRead(xs);
  rowBytes_ = size_t(xs.size()) * size_t(channels);
  const bool vector = VectorFiltersOn() && channels == 4 && xs.taps == 2;
  if (vector && UseWholeTables()) {
    groupCount_ = (xs.size() + 7) / 8;
    rowBytes_ = size_t(groupCount_) * 32;
    return;
  }
  // Slack: the vector loads read up to 8 pixels past the last column, the stores write
  // whole groups of 8 outputs.
  scratch.pixels.resize(size_t(colCount_) + 8);
  std::fill(scratch.pixels.end() - 8, scratch.pixels.end(), 0u);
  if (vector && BuildVectorTables(xs, colLo_, scratch.groups, scratch.weights)) {
    groupCount_ = (xs.size() + 7) / 8;
    groups_ = scratch.groups.data();
    weights_ = scratch.weights.data();
    rowBytes_ = size_t(groupCount_) * 32;
    return;
  }
  scratch.taps.resize(xs.tapIndex.size());
  for (size_t i = 0; i < xs.tapIndex.size(); ++i) scratch.taps[i] = xs.tapIndex[i] - colLo_;
}

// A slice of a kept whole map that starts on a group of 8 of its outputs reads the whole
// map's tables from there, with the colours of a row placed where the whole map reads
// them. The tables are built the first time a slice of that map comes.
bool HorizontalFilter::UseWholeTables() {
  if (!xs_.whole || xs_.wholeId == 0 || xs_.wholeOffset % 8 != 0) return false;
  FilterScratch& s = scratch_;
  if (s.wholeTablesOf != xs_.wholeId) {
    s.wholeTablesOf = xs_.wholeId;
    std::tie(s.wholeColLo, s.wholeColCount) = ColumnsRead(*xs_.whole);
    s.wholeTablesUsable = BuildVectorTables(*xs_.whole, s.wholeColLo, s.wholeGroups, s.wholeWeights);
  }
  if (!s.wholeTablesUsable) return false;
  s.pixels.resize(size_t(s.wholeColCount) + 8);
  std::fill(s.pixels.end() - 8, s.pixels.end(), 0u);
  const size_t g0 = size_t(xs_.wholeOffset / 8);
  groups_ = s.wholeGroups.data() + 9 * g0;
  weights_ = s.wholeWeights.data() + 32 * g0;
  pxShift_ = colLo_ - s.wholeColLo;
  return true;
}

void HorizontalFilter::Prefetch(const ColorSource& s, const uint8_t* row) const {
  const size_t from = size_t(colLo_) * size_t(s.bitCount) / 8;
  const size_t to = (size_t(colLo_) + size_t(colCount_)) * size_t(s.bitCount) / 8;
  for (size_t at = from & ~size_t(63); at < to; at += 64) __builtin_prefetch(row + at);
}

// Writes colour c over bytes [from, to) of a row, except where `before` says that the row
// holds c already.
void HorizontalFilter::FillOver(uint8_t* out, size_t from, size_t to, uint32_t c,
                                const Shape& before) const {
  if (before.colour == int64_t(c)) from = std::max(from, before.lo);
  if (before.tail == int64_t(c)) to = std::min(to, before.hi);
  FillPixels(out, from, to, c, channels_);
}

HorizontalFilter::Shape HorizontalFilter::Run(const ColorSource& s, const uint8_t* row, uint8_t* out,
                                              const Shape& before) {
  // A row of one colour filters to that colour, as the weights of each output add up to
  // 256; the filled length is what the filter would write.
  int front = 0, back = 0, lo = 0, hi = 0;  // a 1-bit row: the bits at its ends, where it changes
  if (s.bitCount == 1) {
    front = BitAt(row, colLo_);
    back = BitAt(row, colLo_ + colCount_ - 1);
    if (!Changes(row, colLo_, colCount_, front, back, lo, hi)) {
      const uint32_t c = s.colors[front];
      FillOver(out, 0, rowBytes_, c, before);
      return {c, c, 0, 0};
    }
  }
  uint32_t* px = scratch_.pixels.data();
#if defined(UMBREX_X86)
  if (groupCount_ > 0) {
    const int32_t* groups = groups_;
    const uint16_t* weights = weights_;
    if (s.bitCount != 1) {
      FetchRun(s, row, colLo_, colCount_, px + pxShift_);
      Filter2Taps4Avx2(px, groups, weights, groupCount_, out);
      return {};
    }
    // A group reads the 9 pixels from its base on: groups before the first change are
    // in the front colour, groups after the last in the back one. They make the row's
    // ends, the bases walking the source one way or the other; only the groups between
    // are filtered.
    lo += pxShift_;
    hi += pxShift_;
    const bool rising = groups[0] <= groups[9 * (groupCount_ - 1)];
    auto frontOnly = [&](int g) { return groups[9 * g] + 8 < lo; };
    auto backOnly = [&](int g) { return groups[9 * g] > hi; };
    auto firstNot = [&](int from, auto&& pure) {  // pure holds for a run from `from` on
      int a = from, b = groupCount_;
      while (a < b) {
        const int m = a + (b - a) / 2;
        if (pure(m)) a = m + 1;
        else b = m;
      }
      return a;
    };
    const int g0 = rising ? firstNot(0, frontOnly) : firstNot(0, backOnly);
    const int g1 = rising ? firstNot(g0, [&](int g) { return !backOnly(g); })
                          : firstNot(g0, [&](int g) { return !frontOnly(g); });
    const uint32_t lead = s.colors[rising ? front : back], trail = s.colors[rising ? back : front];
    const size_t from = size_t(g0) * 32, to = size_t(g1) * 32;
    FillOver(out, 0, from, lead, before);
    if (g0 < g1) {
      // Only the colours those groups read.
      const int b0 = groups[9 * g0], b1 = groups[9 * (g1 - 1)];
      const int c0 = std::max(std::min(b0, b1), pxShift_);
      const int c1 = std::min(std::max(b0, b1) + 9, pxShift_ + colCount_);
      if (c0 < c1) FetchRun(s, row, colLo_ + c0 - pxShift_, c1 - c0, px + c0);
      Filter2Taps4Avx2(px, groups + 9 * g0, weights + 32 * g0, g1 - g0, out + from);
    }
    FillOver(out, to, rowBytes_, trail, before);
    return {lead, trail, from, to};
  }
#endif
  FetchRun(s, row, colLo_, colCount_, px);
  const int n = xs_.size();
  const int32_t* idx = scratch_.taps.data();
  const uint16_t* w = xs_.tapWeight.data();
  const auto* bytes = reinterpret_cast<const uint8_t*>(px);
  if (channels_ == 4 && xs_.taps == 2) Filter2Taps4(px, idx, w, n, out);
  else if (channels_ == 4) FilterTaps<4>(bytes, idx, w, xs_.taps, n, out);
  else FilterTaps<3>(bytes, idx, w, xs_.taps, n, out);
  return {};
}

}  // namespace host::gdi::raster
