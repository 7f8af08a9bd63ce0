// Halftone stretching into 24 and 32-bit destinations: a separable filter with 8-bit
// weights and 8-bit intermediate rows. Source rows are filtered horizontally as the
// destination rows come to need them and kept in a few slots; each destination row is
// then a weighted sum of those rows, written with the raster operation in the same pass.
// Destination rows walk the source monotonically, so a slot is reused only once its row
// is no longer needed and each source row is filtered once.
#include <algorithm>
#include <cstring>

#include "host/gdi/raster.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace host::gdi::raster {

namespace {

// GCC builds the hot loops twice, for AVX2 and for any x86-64, and picks one at load
// time; clang (the fuzzing build) does not clone templates, and Windows executables have
// no load-time choice of function (an ELF feature).
#if defined(__clang__) || !defined(__x86_64__) || !defined(__ELF__)
#define UMBREX_CLONES
#else
#define UMBREX_CLONES [[gnu::target_clones("avx2", "default")]]
#endif

// Two taps (enlarging): 16-bit lanes, as 255 x 256 + 128 fits them, so that it
// vectorises well.
inline uint32_t Blend2(uint8_t a, uint8_t b, uint16_t wa, uint16_t wb) {
  return uint16_t(uint16_t(wa * a) + uint16_t(wb * b) + 128u) >> 8;
}

template <Rop R>
UMBREX_CLONES void VerticalRow2(const uint8_t* a, const uint8_t* b, uint16_t wa, uint16_t wb,
                                int len, uint8_t* d) {
  for (int i = 0; i < len; ++i) Apply<R>(d[i], uint8_t(Blend2(a[i], b[i], wa, wb)));
}

// Masked rows read what lies under the picture from `under`: the destination row itself,
// or a row of a solid background.
UMBREX_CLONES void MaskedRow2(const uint8_t* ma, const uint8_t* mb, const uint8_t* ia,
                              const uint8_t* ib, uint16_t wa, uint16_t wb, int len,
                              const uint8_t* under, uint8_t* d) {
  for (int i = 0; i < len; ++i)
    d[i] = uint8_t((under[i] & Blend2(ma[i], mb[i], wa, wb)) | Blend2(ia[i], ib[i], wa, wb));
}

#if defined(__x86_64__)
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Blend2Avx2(__m256i a, __m256i b,
                                                                      __m256i wa, __m256i wb) {
  const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(128);
  __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), wa),
                                _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), wb));
  __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), wa),
                                _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), wb));
  lo = _mm256_srli_epi16(_mm256_add_epi16(lo, half), 8);
  hi = _mm256_srli_epi16(_mm256_add_epi16(hi, half), 8);
  return _mm256_packus_epi16(lo, hi);  // the unpacks and the pack keep the byte order
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Load(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

[[gnu::target("avx2"), gnu::always_inline]] inline bool Same(__m256i a, __m256i b) {
  return _mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)) == -1;
}

// The same with the weights adding up to 256, so that two equal rows blend to
// themselves. A transparent picture is mostly flat runs: where both mask rows are clear
// the destination is not even read, where they agree the mask needs no filtering.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i Masked(
    const uint8_t* ma, const uint8_t* mb, const uint8_t* ia, const uint8_t* ib, __m256i va,
    __m256i vb, const uint8_t* under) {
  const __m256i m0 = Load(ma), m1 = Load(mb), i0 = Load(ia), i1 = Load(ib);
  const __m256i v = Same(i0, i1) ? i0 : Blend2Avx2(i0, i1, va, vb);
  if (_mm256_testz_si256(_mm256_or_si256(m0, m1), _mm256_or_si256(m0, m1))) return v;
  const __m256i m = Same(m0, m1) ? m0 : Blend2Avx2(m0, m1, va, vb);
  return _mm256_or_si256(_mm256_and_si256(Load(under), m), v);
}

[[gnu::target("avx2"), gnu::always_inline]] inline void MaskedStep(
    const uint8_t* ma, const uint8_t* mb, const uint8_t* ia, const uint8_t* ib, __m256i va,
    __m256i vb, const uint8_t* under, uint8_t* d) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), Masked(ma, mb, ia, ib, va, vb, under));
}

[[gnu::target("avx2")]] void MaskedRow2Avx2(const uint8_t* ma, const uint8_t* mb,
                                            const uint8_t* ia, const uint8_t* ib, uint16_t wa,
                                            uint16_t wb, int len, const uint8_t* under,
                                            uint8_t* d) {
  const __m256i va = _mm256_set1_epi16(int16_t(wa)), vb = _mm256_set1_epi16(int16_t(wb));
  int i = 0;
  if (under != d && len >= 64) {
    // Over a background the destination is only written: streamed past the cache, it is
    // not first read from memory, which is where a window's pixels usually are. The
    // unaligned ends go through the portable code, which gives the same bytes.
    const int head = int((32 - (reinterpret_cast<uintptr_t>(d) & 31)) & 31);
    MaskedRow2(ma, mb, ia, ib, wa, wb, head, under, d);
    for (i = head; i + 32 <= len; i += 32)
      _mm256_stream_si256(reinterpret_cast<__m256i*>(d + i),
                          Masked(ma + i, mb + i, ia + i, ib + i, va, vb, under + i));
    MaskedRow2(ma + i, mb + i, ia + i, ib + i, wa, wb, len - i, under + i, d + i);
    return;
  }
  for (; i + 32 <= len; i += 32) MaskedStep(ma + i, mb + i, ia + i, ib + i, va, vb, under + i, d + i);
  // The last bytes as one more step ending at the row's end: the bytes it covers twice
  // come out the same, as (((D AND m) OR v) AND m) OR v is (D AND m) OR v.
  if (i < len && len >= 32) {
    i = len - 32;
    MaskedStep(ma + i, mb + i, ia + i, ib + i, va, vb, under + i, d + i);
  } else {
    MaskedRow2(ma + i, mb + i, ia + i, ib + i, wa, wb, len - i, under + i, d + i);
  }
}

// A picture row where the mask lets it through everywhere, so that nothing under it is
// read: the bytes the masked step gives with a black mask.
[[gnu::target("avx2")]] void OpaqueRow2Avx2(const uint8_t* ia, const uint8_t* ib, uint16_t wa,
                                            uint16_t wb, int len, uint8_t* d) {
  const __m256i va = _mm256_set1_epi16(int16_t(wa)), vb = _mm256_set1_epi16(int16_t(wb));
  if (len < 64) {
    VerticalRow2<Rop::Copy>(ia, ib, wa, wb, len, d);
    return;
  }
  const int head = int((32 - (reinterpret_cast<uintptr_t>(d) & 31)) & 31);
  VerticalRow2<Rop::Copy>(ia, ib, wa, wb, head, d);
  int i = head;
  for (; i + 32 <= len; i += 32) {
    const __m256i i0 = Load(ia + i), i1 = Load(ib + i);
    _mm256_stream_si256(reinterpret_cast<__m256i*>(d + i), Same(i0, i1) ? i0 : Blend2Avx2(i0, i1, va, vb));
  }
  VerticalRow2<Rop::Copy>(ia + i, ib + i, wa, wb, len - i, d + i);
}

// Two picture rows made ready for the destination rows between them (a stretch to more
// than twice the height gives each pair several): per 32-byte block of the rows, the
// first row's bytes as a * 256 + 128 and the differences b - a, in 16-bit lanes in the
// order the unpacks make. A destination row is then one multiply and add a lane:
// a * 256 + 128 + (b - a) * wb is a * wa + b * wb + 128 when wa + wb = 256, whose value
// fits 16 bits, so the wrapped 16-bit sum is exact.
[[gnu::target("avx2")]] void PreparePair(const uint8_t* ia, const uint8_t* ib, int blocks, __m256i* p) {
  const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi8(char(0x80));
  for (int k = 0; k < blocks; ++k, ia += 32, ib += 32, p += 4) {
    const __m256i a = Load(ia), b = Load(ib);
    _mm256_storeu_si256(p, _mm256_unpacklo_epi8(half, a));
    _mm256_storeu_si256(p + 1, _mm256_unpackhi_epi8(half, a));
    _mm256_storeu_si256(p + 2, _mm256_sub_epi16(_mm256_unpacklo_epi8(b, zero), _mm256_unpacklo_epi8(a, zero)));
    _mm256_storeu_si256(p + 3, _mm256_sub_epi16(_mm256_unpackhi_epi8(b, zero), _mm256_unpackhi_epi8(a, zero)));
  }
}

// Whole blocks of a destination row from a prepared pair, `d` on a 32-byte boundary.
[[gnu::target("avx2")]] void PairRow(const __m256i* p, uint16_t wb, int blocks, uint8_t* d) {
  const __m256i vb = _mm256_set1_epi16(int16_t(wb));
  for (int k = 0; k < blocks; ++k, p += 4, d += 32) {
    const __m256i lo = _mm256_add_epi16(_mm256_loadu_si256(p), _mm256_mullo_epi16(_mm256_loadu_si256(p + 2), vb));
    const __m256i hi = _mm256_add_epi16(_mm256_loadu_si256(p + 1), _mm256_mullo_epi16(_mm256_loadu_si256(p + 3), vb));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(d),
                        _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8)));
  }
}
#endif

void OpaqueRow(const uint8_t* ia, const uint8_t* ib, uint16_t wa, uint16_t wb, int len, uint8_t* d) {
#if defined(__x86_64__)
  if (wa + wb == 256 && VectorFiltersOn()) return OpaqueRow2Avx2(ia, ib, wa, wb, len, d);
#endif
  VerticalRow2<Rop::Copy>(ia, ib, wa, wb, len, d);
}

void MaskedRow(const uint8_t* ma, const uint8_t* mb, const uint8_t* ia, const uint8_t* ib,
               uint16_t wa, uint16_t wb, int len, const uint8_t* under, uint8_t* d) {
#if defined(__x86_64__)
  if (wa + wb == 256 && VectorFiltersOn())
    return MaskedRow2Avx2(ma, mb, ia, ib, wa, wb, len, under, d);
#endif
  MaskedRow2(ma, mb, ia, ib, wa, wb, len, under, d);
}

// More taps (shrinking): sums of weighted rows, one row at a time, so that only the rows
// of the current tap need to exist.
UMBREX_CLONES void AddRow(uint32_t* sum, const uint8_t* row, uint32_t w, int len) {
  for (int i = 0; i < len; ++i) sum[i] += w * row[i];
}

template <Rop R>
UMBREX_CLONES void FinishRow(const uint32_t* sum, int len, uint8_t* d) {
  for (int i = 0; i < len; ++i) Apply<R>(d[i], uint8_t(sum[i] >> 8));
}

UMBREX_CLONES void FinishMaskedRow(const uint32_t* mask, const uint32_t* image, int len,
                                   const uint8_t* under, uint8_t* d) {
  for (int i = 0; i < len; ++i) d[i] = uint8_t((under[i] & (mask[i] >> 8)) | (image[i] >> 8));
}

// One source filtered horizontally: a bitmap's rows read through a colour table.
struct Layer {
  ColorSource s;
  SourceRows rows;
};

// Filtered rows of up to two layers, in kSlots slots per layer chosen by source row.
class RowCache {
 public:
  static constexpr int kSlots = 4;

  RowCache(HorizontalFilter& filter, const Layer* layers, int layerCount, int lastRow,
           FilterScratch& scratch)
      : filter_(filter), layers_(layers), layerCount_(layerCount), lastRow_(lastRow), scratch_(scratch) {
    AtLeast(scratch.rows, size_t(layerCount) * kSlots * filter.RowBytes());
    scratch.rowTags.assign(kSlots, -1);
  }

  // The filtered row r of a layer. Two rows less than kSlots apart never share a slot.
  const uint8_t* Get(int layer, int r) {
    const int slot = r % kSlots;
    if (scratch_.rowTags[size_t(slot)] != r) {
      for (int l = 0; l < layerCount_; ++l)
        shapes_[l][slot] = filter_.Run(layers_[l].s, layers_[l].rows.row(r), At(l, slot), shapes_[l][slot]);
      scratch_.rowTags[size_t(slot)] = r;
      // The next row is asked for once the destination rows between the two are done:
      // time enough for it to arrive from memory (a kept frame seldom stays in cache).
      if (r < lastRow_)
        for (int l = 0; l < layerCount_; ++l) filter_.Prefetch(layers_[l].s, layers_[l].rows.row(r + 1));
    }
    return At(layer, slot);
  }

  // What is known of filtered row r of a layer, which Get() has filtered.
  const HorizontalFilter::Shape& Shape(int layer, int r) const { return shapes_[layer][r % kSlots]; }

 private:
  uint8_t* At(int layer, int slot) {
    return &scratch_.rows[(size_t(layer) * kSlots + size_t(slot)) * filter_.RowBytes()];
  }
  HorizontalFilter& filter_;
  const Layer* layers_;
  int layerCount_;
  int lastRow_;  // the last source row the blit reads
  FilterScratch& scratch_;
  HorizontalFilter::Shape shapes_[2][kSlots];
};

FilterScratch& ThreadScratch() {
  thread_local FilterScratch scratch;
  return scratch;
}

// A row of `len` bytes of one pixel value of `channels` bytes: what lies under a masked
// picture drawn over a solid background. One pixel, then the filled part copied after
// itself until the row is full.
const uint8_t* SolidRow(FilterScratch& scratch, uint32_t pixel, int channels, int len) {
  AtLeast(scratch.under, size_t(len));
  uint8_t* u = scratch.under.data();
  for (int c = 0; c < channels && c < len; ++c) u[c] = uint8_t(pixel >> (8 * c));
  for (int done = channels; done < len; done *= 2) std::memcpy(u + done, u, size_t(std::min(done, len - done)));
  return u;
}

// Opaque runs of a masked enlargement drawn from picture pairs made ready once
// (PreparePair): a stretch to several times the height draws each pair of picture rows
// into several destination rows, and as the rows of one pair share their mask rows they
// ask for the same few byte ranges. The ranges made ready are remembered for the current
// pair, up to kRanges of them; a further one takes the place of the oldest, which is made
// again should it be asked for again.
class PreparedPairs {
 public:
  PreparedPairs(bool on, int len, FilterScratch& scratch) {
#if defined(__x86_64__)
    on_ = on;
    if (on) AtLeast(scratch.pair, size_t(len / 32) * 128);
    prepared_ = reinterpret_cast<__m256i*>(scratch.pair.data());
#endif
  }

  // Draws bytes [from, to) of destination row `d` between filtered picture rows a and b
  // (source rows ra and rb) with weights w; false when it cannot: the row does not
  // start on a 32-byte boundary, or the weights do not add up to 256.
  bool Draw(int ra, int rb, const uint8_t* a, const uint8_t* b, const uint16_t* w, size_t from, size_t to,
            uint8_t* d) {
#if defined(__x86_64__)
    if (!on_ || (reinterpret_cast<uintptr_t>(d) & 31) != 0 || w[0] + w[1] != 256) return false;
    // The row starts on a boundary, so its 32-byte blocks start at multiples of 32.
    const size_t whole = to & ~size_t(31);
    if (pairA_ != ra || pairB_ != rb) {
      pairA_ = ra;
      pairB_ = rb;
      count_ = next_ = 0;
    }
    if (!Ready(from, whole)) {
      PreparePair(a + from, b + from, int((whole - from) / 32), prepared_ + from / 32 * 4);
      ready_[next_][0] = from;
      ready_[next_][1] = whole;
      next_ = (next_ + 1) % kRanges;
      count_ = std::min(count_ + 1, kRanges);
    }
    PairRow(prepared_ + from / 32 * 4, w[1], int((whole - from) / 32), d + from);
    if (whole < to) VerticalRow2<Rop::Copy>(a + whole, b + whole, w[0], w[1], int(to - whole), d + whole);
    return true;
#else
    return false;
#endif
  }

 private:
#if defined(__x86_64__)
  static constexpr int kRanges = 4;
  bool Ready(size_t from, size_t to) const {
    for (int k = 0; k < count_; ++k)
      if (ready_[k][0] <= from && to <= ready_[k][1]) return true;
    return false;
  }
  bool on_ = false;
  __m256i* prepared_ = nullptr;
  int pairA_ = -1, pairB_ = -1;  // the source rows of the pair made ready
  size_t ready_[kRanges][2];     // byte ranges [from, to) made ready
  int count_ = 0, next_ = 0;
#endif
};

// The byte ranges of a destination row starting at `at` that must be masked: where
// either of its two mask rows is not black. A mask row is black before its `lo` when its
// colour is, and from its `hi` on when its tail is. Each range is widened to whole
// 32-byte blocks of the destination (the masked step gives the picture's bytes wherever
// the mask is black); they come in order, overlapping ones merged. Returns how many.
int MaskedRanges(const HorizontalFilter::Shape& a, const HorizontalFilter::Shape& b, uintptr_t at, size_t end,
                 size_t ranges[2][2]) {
  int count = 0;
  for (const auto* sh : {&a, &b}) {
    size_t from = std::min(sh->colour == 0 ? sh->lo : 0, end);
    size_t to = std::min(sh->tail == 0 ? sh->hi : end, end);
    if (from >= to) continue;
    from = std::max(at, (at + from) & ~uintptr_t(31)) - at;
    to = std::min(end, size_t(((at + to + 31) & ~uintptr_t(31)) - at));
    ranges[count][0] = from;
    ranges[count++][1] = to;
  }
  if (count == 2) {
    if (ranges[1][0] < ranges[0][0]) std::swap(ranges[0], ranges[1]);
    if (ranges[1][0] <= ranges[0][1]) {
      ranges[0][1] = std::max(ranges[0][1], ranges[1][1]);
      count = 1;
    }
  }
  return count;
}

// One destination row of a masked picture from two taps: masked where the mask rows
// need it, and elsewhere the picture copied without reading what lies under it.
void MaskedRowOf2(RowCache& cache, const int* idx, const uint16_t* w, int len, const uint8_t* under,
                  PreparedPairs& pairs, uint8_t* d) {
  const uint8_t *ma = cache.Get(0, idx[0]), *mb = cache.Get(0, idx[1]);
  const uint8_t *ia = cache.Get(1, idx[0]), *ib = cache.Get(1, idx[1]);
  auto opaque = [&](size_t from, size_t to) {
    if (!pairs.Draw(idx[0], idx[1], ia, ib, w, from, to, d))
      OpaqueRow(ia + from, ib + from, w[0], w[1], int(to - from), d + from);
  };
  size_t ranges[2][2];
  const int count = MaskedRanges(cache.Shape(0, idx[0]), cache.Shape(0, idx[1]), reinterpret_cast<uintptr_t>(d),
                                 size_t(len), ranges);
  size_t done = 0;
  for (int k = 0; k < count; ++k) {
    const size_t from = ranges[k][0], to = ranges[k][1];
    if (from > done) opaque(done, from);
    MaskedRow(ma + from, mb + from, ia + from, ib + from, w[0], w[1], int(to - from), under + from, d + from);
    done = to;
  }
  if (done < size_t(len)) opaque(done, size_t(len));
}

// One destination row from more taps (shrinking): the weighted sums of the rows of each
// layer, then written with the raster operation, or masked.
template <Rop R, bool Masked>
void RowOfTaps(RowCache& cache, const int* idx, const uint16_t* w, int taps, int len, uint32_t* sums,
               const uint8_t* under, uint8_t* d) {
  constexpr int kLayers = Masked ? 2 : 1;
  std::fill(sums, sums + size_t(kLayers) * size_t(len), 128u);
  for (int k = 0; k < taps; ++k) {
    if (w[k] == 0) continue;  // the sum is the same without it, and the row may be far
    for (int l = 0; l < kLayers; ++l) AddRow(sums + size_t(l) * size_t(len), cache.Get(l, idx[k]), w[k], len);
  }
  if constexpr (Masked) FinishMaskedRow(sums, sums + len, len, under, d);
  else FinishRow<R>(sums, len, d);
}

// Runs the filter over every destination row; `layers` holds one source (raster
// operation R) or a mask and an image (R unused: masked, over `background` when given).
template <Rop R, bool Masked>
void Run(const Layer* layers, const AxisMap& xs, const AxisMap& ys, Bitmap& dst,
         const uint32_t* background = nullptr) {
  constexpr int kLayers = Masked ? 2 : 1;
  const int C = dst.bitCount == 32 ? 4 : 3;
  const int len = xs.size() * C;
  FilterScratch& scratch = ThreadScratch();
  HorizontalFilter filter(xs, C, scratch);
  const int lastRow = ys.tapIndex.empty() ? -1 : *std::max_element(ys.tapIndex.begin(), ys.tapIndex.end());
  RowCache cache(filter, layers, kLayers, lastRow, scratch);
  if (ys.taps > 2) AtLeast(scratch.sums, size_t(kLayers) * size_t(len));
  // What lies under the picture when it is not the destination.
  const uint8_t* under = background ? SolidRow(scratch, *background, C, len) : nullptr;
  PreparedPairs pairs(Masked && ys.taps == 2 && VectorFiltersOn(), len, scratch);
  for (int j = 0; j < ys.size(); ++j) {
    const int* idx = &ys.tapIndex[size_t(j) * size_t(ys.taps)];
    const uint16_t* w = &ys.tapWeight[size_t(j) * size_t(ys.taps)];
    uint8_t* d = dst.row(ys.first + j) + size_t(C) * size_t(xs.first);
    if (ys.taps != 2) RowOfTaps<R, Masked>(cache, idx, w, ys.taps, len, scratch.sums.data(), under ? under : d, d);
    else if constexpr (Masked) MaskedRowOf2(cache, idx, w, len, under ? under : d, pairs, d);
    else VerticalRow2<R>(cache.Get(0, idx[0]), cache.Get(0, idx[1]), w[0], w[1], len, d);
  }
#if defined(__x86_64__)
  if (Masked) _mm_sfence();  // the streamed rows are seen before anyone reads them
#endif
  scratch.Trim();
}

}  // namespace

void HalftoneBlit(const ColorSource& s, const SourceRows& rows, const AxisMap& xs,
                  const AxisMap& ys, Bitmap& dst, Rop rop) {
  const Layer layer{s, rows};
  switch (rop) {
    case Rop::Copy: Run<Rop::Copy, false>(&layer, xs, ys, dst); break;
    case Rop::And: Run<Rop::And, false>(&layer, xs, ys, dst); break;
    case Rop::Paint: Run<Rop::Paint, false>(&layer, xs, ys, dst); break;
  }
}

void HalftoneMaskedBlit(const ColorSource& mask, const SourceRows& maskRows,
                        const ColorSource& image, const SourceRows& imageRows,
                        const AxisMap& xs, const AxisMap& ys, Bitmap& dst,
                        const uint32_t* background) {
  const Layer layers[2] = {{mask, maskRows}, {image, imageRows}};
  Run<Rop::Copy, true>(layers, xs, ys, dst, background);
}

size_t HalftoneScratchBytes() { return ThreadScratch().Bytes(); }

}  // namespace host::gdi::raster
