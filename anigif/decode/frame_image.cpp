#include "anigif/decode/frame_image.h"

#include <algorithm>

#include "host/picture/gif_lzw.h"

namespace anigif {

using host::picture::DataEnd;
using host::picture::GifLzwDecoder;
using host::picture::IndexRows;

FrameRows DecodeFrameImage(std::span<const uint8_t> stream, const ImageSpan& span, const FrameDestination& to) {
  // The image descriptor at the span's start:
  //  +0 0x2C  +1 left  +3 top  +5 width  +7 height (2 bytes each)
  //  +9 packed: 0x80 local table, 0x40 interlaced, 0x07 table size exponent - 1
  // +10 local table (3 bytes an entry), then the LZW minimum code size and the sub-blocks.
  if (span.start < 1 || size_t(span.start) > stream.size()) return {};
  const size_t start = size_t(span.start) - 1;
  const size_t end = std::min(stream.size(), start + size_t(std::max(span.length, 0)));
  if (end - start < 10) return {};
  const uint8_t* d = stream.data() + start;
  const int width = d[5] | d[6] << 8, height = d[7] | d[8] << 8;
  const uint8_t packed = d[9];
  if (width == 0 || height == 0) return {true, height};
  const size_t dataAt = start + 10 + ((packed & 0x80) ? 3 * (size_t(2) << (packed & 7)) : 0);
  if (dataAt >= end) return {};
  const IndexRows rows{to.row0, to.stride, width, height, (packed & 0x40) != 0, std::max(to.rows, 0)};
  const auto o = GifLzwDecoder::ForThisThread().Decode(stream.subspan(dataAt, end - dataAt), rows,
                                                       DataEnd::Terminator);
  if (o.complete) return {true, height};
  host::picture::FillRowsNotSent(rows, o.rowsSent, 0);
  return {o.completeRows > 0, o.completeRows};
}

}  // namespace anigif
