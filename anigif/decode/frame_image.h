// One frame's image decoded into rows of palette indices: the part of the frame decoder
// that needs nothing of the control, so that any thread may run it (it reads the stream,
// writes the rows it is given and nothing else).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "anigif/core/records.h"

namespace anigif {

// Where the indices go: row 0 (the frame's top row) and the distance between rows,
// negative in a bottom-up DIB; `rows` is how many rows from the top the destination
// holds (the frame's own height, or fewer: the rows below are decoded and dropped).
struct FrameDestination {
  uint8_t* row0 = nullptr;
  std::ptrdiff_t stride = 0;
  int32_t rows = 0;
};

struct FrameRows {
  // False when not one row of the image decodes: the frame has nothing to show.
  bool decodable = false;
  // Rows from the top that hold the frame's indices: its height when the image is whole,
  // fewer when its data breaks off (rows after them hold 0, as if never decoded).
  int32_t rows = 0;
};

// Decodes the image at `span` (positions 1-based, as the parser records them: the image
// descriptor, its local table, the LZW data) of `stream` into `width` x height indices at
// `to`, the width and height being the image descriptor's own. A span that the stream's
// end cut right after a data sub-block is complete; a span past the stream's end is read
// as far as the stream goes. An empty image (width or height 0) is decodable and writes
// nothing.
FrameRows DecodeFrameImage(std::span<const uint8_t> stream, const ImageSpan& span, const FrameDestination& to);

}  // namespace anigif
