// Internal helpers of the blitters: axis maps, source row access, colour conversion.
#pragma once

#include <cstdint>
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
  int size() const { return int(nearest.size()); }
};

// Builds the nearest-sample map of one axis. dest/destExtent and src/srcExtent are the
// rectangle's origin and signed extent on that axis; [clipLo, clipHi) is where the
// destination may be drawn and [0, srcSize) where the source exists. Returns false when
// nothing is drawn.
bool BuildAxis(int64_t dest, int64_t destExtent, int64_t src, int64_t srcExtent, int clipLo,
               int clipHi, int srcSize, AxisMap& out);
// Adds halftone taps to a map made by BuildAxis with the same arguments.
void BuildTaps(int64_t dest, int64_t destExtent, int64_t src, int64_t srcExtent, int srcSize,
               AxisMap& map);

// Converts source pixel values to colours (0x00RRGGBB), for indexed sources a table.
struct ColorSource {
  int bitCount = 0;
  const RGBQUAD* colors = nullptr;
};

// Reads `n` pixels of a row at the given columns as colours.
void FetchColors(const ColorSource& s, const uint8_t* row, const int* columns, int n,
                 uint32_t* out);

// Stretches with halftone filtering into a 24 or 32-bit destination.
void HalftoneBlit(const ColorSource& s, const SourceRows& rows, const AxisMap& xs,
                  const AxisMap& ys, Bitmap& dst, uint32_t rop);

}  // namespace host::gdi::raster
