// The decoder of one frame's image: its LZW data become palette indices in rows the
// caller owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "anigif/core/records.h"

namespace anigif {

// Where decoded indices go: row 0 (the image's top row) and the distance from one row
// to the next, negative for a bottom-up bitmap; `rows`, when not negative, is how many
// rows from the top the destination holds, if fewer than the image (the rows below are
// decoded, for the verdict, and dropped).
struct IndexDestination {
  uint8_t* top = nullptr;
  std::ptrdiff_t stride = 0;
  int32_t rows = -1;
};

// Decodes the image that starts at `span` (1-based positions in `stream`, whose first
// byte is position 1) into indices, at the width and height its descriptor declares.
// Returns the rows decoded in full from the top; 0 when the image gives none. Where the
// data breaks off, rows it did not finish hold 0. A span that the stream's end cut right
// after a data sub-block reads as complete. Damaged data gives the rows giflib gives.
// Writes nothing but the destination, so it may run on any thread.
int32_t DecodeImageIndices(const std::vector<uint8_t>& stream, const ImageSpan& span, IndexDestination out);

// The width (at 5) or height (at 7) the image descriptor at `span` declares; 0 when the
// span does not lie in the stream.
int32_t DeclaredSize(const std::vector<uint8_t>& stream, const ImageSpan& span, int at);

}  // namespace anigif
