#include "anigif/decode/image_decoder.h"

#include <span>

#include "host/picture/gif_lzw.h"

namespace anigif {

using host::picture::DataEnd;
using host::picture::GifLzwDecoder;
using host::picture::IndexRows;

namespace {

bool SpanInStream(const std::vector<uint8_t>& stream, const ImageSpan& span) {
  return span.start >= 1 && span.length >= 11 && int64_t(span.start) - 1 + span.length <= int64_t(stream.size());
}

}  // namespace

int32_t DeclaredSize(const std::vector<uint8_t>& stream, const ImageSpan& span, int at) {
  if (!SpanInStream(stream, span)) return 0;
  const uint8_t* d = stream.data() + span.start - 1;
  return d[at] | d[at + 1] << 8;
}

int32_t DecodeImageIndices(const std::vector<uint8_t>& stream, const ImageSpan& span, IndexDestination out) {
  if (!SpanInStream(stream, span)) return 0;
  // The image descriptor at the span's start:
  //  +0 0x2C  +1 left  +3 top  +5 width  +7 height (2 bytes each)
  //  +9 packed: 0x80 local table, 0x40 interlaced, 0x07 table size exponent - 1
  // +10 local table (3 bytes an entry), then the LZW minimum code size and the sub-blocks.
  const size_t start = size_t(span.start) - 1, end = start + size_t(span.length);
  const uint8_t* d = stream.data() + start;
  const int width = d[5] | d[6] << 8, height = d[7] | d[8] << 8;
  const uint8_t packed = d[9];
  const size_t dataAt = start + 10 + ((packed & 0x80) ? 3 * (size_t(2) << (packed & 7)) : 0);
  if (width == 0 || height == 0 || dataAt >= end) return 0;
  const IndexRows rows{out.top, out.stride, width, height, (packed & 0x40) != 0, out.rows};
  const auto o = GifLzwDecoder::ForThisThread().Decode(std::span<const uint8_t>(stream).subspan(dataAt, end - dataAt),
                                                       rows, DataEnd::Terminator);
  if (o.complete) return height;
  host::picture::FillRowsNotSent(rows, o.rowsSent, 0);
  return o.completeRows;
}

}  // namespace anigif
