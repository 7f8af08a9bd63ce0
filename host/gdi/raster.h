// Internal helpers of the blitters: axis maps, source row access, colour conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/gdi/objects.h"

namespace host::gdi::raster {

// Rows of a source bitmap, possibly a private copy (for a blit of a bitmap onto itself).
struct SourceRows {
  const uint8_t* base = nullptr;  // row `firstRow`
  int64_t step = 0;               // bytes from one row (top to bottom) to the next
  int firstRow = 0;
  const uint8_t* row(int y) const { return base + step * (y - firstRow); }
};

// Mapping of one axis of a blit: the destination coordinates that are drawn, and for
// each the source coordinate of the nearest sample and, for halftone, a fixed number of
// weighted taps whose weights add up to 256.
struct AxisMap {
  int first = 0;              // first destination coordinate drawn (bitmap pixels)
  std::vector<int> nearest;   // source coordinate per drawn destination coordinate
  int taps = 0;
  std::vector<int> tapIndex;  // taps per destination coordinate, consecutive
  std::vector<uint16_t> tapWeight;
  // A map that is a slice of a whole one kept between blits (the stretch's whole extent)
  // names that map, which lives at least as long as the blit, and where the slice starts
  // in it: what is derived from the whole map once serves each of its slices.
  const AxisMap* whole = nullptr;
  uint64_t wholeId = 0;  // unique to one build of the whole map within a thread
  int wholeOffset = 0;
  int size() const { return int(nearest.size()); }
};

// The raster operations of the blitters: the destination becomes the source (Copy), or
// the two combined bit by bit with AND or OR.
enum class Rop { Copy, And, Paint };

// False for a code other than SRCCOPY, SRCAND and SRCPAINT.
inline bool DecodeRop(uint32_t code, Rop& out) {
  switch (code) {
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

// Builds the nearest-sample map of one axis. dest/destExtent and src/srcExtent are the
// rectangle's origin and signed extent on that axis; [clipLo, clipHi) is where the
// destination may be drawn and [0, srcSize) where the source exists. Returns false when
// nothing is drawn.
bool BuildAxis(int64_t dest, int64_t destExtent, int64_t src, int64_t srcExtent, int clipLo,
               int clipHi, int srcSize, AxisMap& out);
// Adds halftone taps to a map made by BuildAxis with the same arguments.
void BuildTaps(int64_t dest, int64_t destExtent, int64_t src, int64_t srcExtent, int srcSize,
               AxisMap& map);

// Axis maps over a whole stretch are kept between blits when they have at most this many
// entries (steps x taps).
constexpr int64_t kKeptAxisEntries = int64_t{1} << 14;

// The map of one axis clipped to [clipLo, clipHi), with taps when `taps`; false when
// nothing is drawn. A small stretch's map is a slice of the whole stretch's map, which
// the thread keeps for its next blits (AxisMap::whole names it).
bool PlanAxis(int64_t dest, int64_t destExtent, int64_t src, int64_t srcExtent, int clipLo,
              int clipHi, int srcSize, bool taps, AxisMap& out);

// Converts source pixel values to colours (0x00RRGGBB), for indexed sources a table.
struct ColorSource {
  int bitCount = 0;
  const RGBQUAD* colors = nullptr;
};

// Reads `n` pixels of a row at the given columns as colours.
void FetchColors(const ColorSource& s, const uint8_t* row, const int* columns, int n,
                 uint32_t* out);

// Grows a vector of working memory to at least n elements. Never shrinking it spares
// zeroing the difference again on every blit of a partial repaint, whose rectangles
// differ in width.
template <typename Vector>
void AtLeast(Vector& v, size_t n) {
  if (v.size() < n) v.resize(n);
}

// Bytes the calling thread holds in buffers of filter scratch.
inline thread_local size_t scratchBytesHeld = 0;

// The allocator of filter scratch buffers: counts what it hands out in scratchBytesHeld,
// so that every buffer of the scratch counts against its cap without a list of them.
// The scratch is the thread's own: its buffers are freed on the thread that made them.
template <typename T>
struct ScratchAllocator {
  using value_type = T;
  ScratchAllocator() = default;
  template <typename U>
  ScratchAllocator(const ScratchAllocator<U>&) {}
  T* allocate(size_t n) {
    T* p = std::allocator<T>().allocate(n);
    scratchBytesHeld += n * sizeof(T);
    return p;
  }
  void deallocate(T* p, size_t n) {
    scratchBytesHeld -= n * sizeof(T);
    std::allocator<T>().deallocate(p, n);
  }
  friend bool operator==(ScratchAllocator, ScratchAllocator) { return true; }
};
template <typename T>
using ScratchVector = std::vector<T, ScratchAllocator<T>>;

// Working memory of the halftone filter. Each thread keeps one between blits so that a
// stream of paints allocates nothing; a blit that needed more than kKeepBytes gives it
// back when it ends. Its size depends on the widths involved, never on the heights.
struct FilterScratch {
  static constexpr size_t kKeepBytes = size_t{4} << 20;
  ScratchVector<uint32_t> pixels;   // one source row as colours, plus slack for vector loads
  ScratchVector<int32_t> taps;      // horizontal tap indices relative to the first column read
  ScratchVector<int32_t> groups;    // vector path: per 8 outputs a base column and 8 offsets
  ScratchVector<uint16_t> weights;  // vector path: second-tap weights, spread over the channels
  ScratchVector<uint8_t> rows;      // filtered rows cached by source row
  ScratchVector<int> rowTags;       // which source row each cached row holds, -1 for none
  ScratchVector<uint32_t> sums;     // running vertical sums while shrinking
  ScratchVector<uint8_t> under;     // a row of a solid background under a masked picture
  ScratchVector<uint8_t> pair;      // two picture rows made ready for the rows between them
  // Vector tables of the whole map the last slices came from (AxisMap::whole), whose
  // columns count from wholeColLo: the dozen blits of a partial repaint share them.
  uint64_t wholeTablesOf = 0;  // AxisMap::wholeId; 0 for none
  bool wholeTablesUsable = false;
  int wholeColLo = 0, wholeColCount = 0;
  ScratchVector<int32_t> wholeGroups;
  ScratchVector<uint16_t> wholeWeights;
  // What the buffers of the thread's scratch hold (one scratch per thread).
  static size_t Bytes() { return scratchBytesHeld; }
  void Trim() {
    if (Bytes() > kKeepBytes) *this = FilterScratch{};
  }
};

// The horizontal half of the filter, prepared once per blit: reads the source columns a
// row needs as colours and writes xs.size() filtered pixels of `channels` bytes.
class HorizontalFilter {
 public:
  HorizontalFilter(const AxisMap& xs, int channels, FilterScratch& scratch);
  // Bytes a filtered row takes, including what the vector code may write past its end.
  size_t RowBytes() const { return rowBytes_; }
  // What Run() tells of the row it wrote: bytes [0, lo) are pixels of `colour` and bytes
  // [hi, RowBytes()) pixels of `tail`; -1 when nothing is known of them.
  struct Shape {
    int64_t colour = -1, tail = -1;
    size_t lo = 0, hi = 0;
  };
  // A 1-bit row (a mask) is filtered only between its first and last changes: one-colour
  // rows and the one-colour ends of others are written as that colour. `before` is what
  // Run() told of the row that `out` holds now: where that was in the same colour
  // already, it is not written again.
  Shape Run(const ColorSource& s, const uint8_t* row, uint8_t* out, const Shape& before);
  // Asks the processor to start loading the columns Run would read from `row`, which
  // need not lie inside the bitmap: a prefetch never faults.
  void Prefetch(const ColorSource& s, const uint8_t* row) const;

 private:
  bool UseWholeTables();
  void FillOver(uint8_t* out, size_t from, size_t to, uint32_t c, const Shape& before) const;
  const AxisMap& xs_;
  FilterScratch& scratch_;
  int channels_ = 4;
  int colLo_ = 0, colCount_ = 0;
  // The vector path: groups of 8 outputs with their weights, reading colours at
  // scratch.pixels[column - colLo_ + pxShift_].
  int groupCount_ = 0;  // 0: the portable code runs
  const int32_t* groups_ = nullptr;
  const uint16_t* weights_ = nullptr;
  int pxShift_ = 0;
  size_t rowBytes_ = 0;
};

// Stretches with halftone filtering into a 24 or 32-bit destination.
void HalftoneBlit(const ColorSource& s, const SourceRows& rows, const AxisMap& xs,
                  const AxisMap& ys, Bitmap& dst, Rop rop);
// Writes (destination AND mask) OR image, both filtered, in one pass over the
// destination: the same bytes as a halftone SRCAND of the mask followed by a halftone
// SRCPAINT of the image. Mask and image share the axis maps. With `background` (a
// pixel value of the destination's format) that value stands for the destination,
// which is then written and never read.
void HalftoneMaskedBlit(const ColorSource& mask, const SourceRows& maskRows,
                        const ColorSource& image, const SourceRows& imageRows,
                        const AxisMap& xs, const AxisMap& ys, Bitmap& dst,
                        const uint32_t* background = nullptr);

// True when the AVX2 kernels may run: the processor has AVX2 and tests have not
// switched them off.
bool VectorFiltersOn();

// Bytes of filter scratch the calling thread keeps between blits.
size_t HalftoneScratchBytes();
// Switches the vector code off (tests compare it with the portable code); returns the
// previous setting.
bool UseVectorFilters(bool on);
// Switches off keeping the axis maps of whole stretches between blits (tests compare
// with maps built for each blit); returns the previous setting.
bool UseAxisCache(bool on);

}  // namespace host::gdi::raster
