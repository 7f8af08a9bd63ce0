#include "anigif/decode/image_decoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace anigif {

namespace {

struct StreamReader {
  const uint8_t* data;
  size_t size, pos;
};

int ReadStream(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<StreamReader*>(gif->UserData);
  const size_t take = std::min<size_t>(size_t(std::max(n, 0)), r->size - r->pos);
  std::memcpy(out, r->data + r->pos, take);
  r->pos += take;
  return int(take);
}

}  // namespace

int32_t DeclaredSize(const std::vector<uint8_t>& stream, const ImageSpan& span, int at) {
  if (span.start < 1 || span.length < 11 || int64_t(span.start) - 1 + span.length > int64_t(stream.size())) return 0;
  const uint8_t* d = stream.data() + span.start - 1;
  return d[at] | d[at + 1] << 8;
}

int32_t DecodeImageIndices(const std::vector<uint8_t>& stream, const ImageSpan& span, IndexDestination out) {
  if (span.start < 1 || span.length < 11 || int64_t(span.start) - 1 + span.length > int64_t(stream.size())) return 0;
  // A screen of the image's size with a global table, so that a frame without a table of
  // its own decodes; its colours do not matter, only the indices are read.
  std::vector<uint8_t> one(13 + 768 + size_t(span.length) + 2, 0);
  std::memcpy(one.data(), "GIF89a", 6);
  const uint8_t* image = stream.data() + span.start - 1;
  std::memcpy(&one[6], image + 5, 4);
  one[10] = 0x87;
  std::memcpy(&one[781], image, size_t(span.length));
  std::memset(&one[782], 0, 4);  // left and top 0
  size_t end = 781 + size_t(span.length);
  // Sub-blocks cut off after a whole block lack their terminator.
  const uint8_t packed = one[790];
  size_t q = 791 + ((packed & 0x80) ? 3 * (size_t(2) << (packed & 7)) : 0) + 1;
  while (q < end && one[q] != 0) q += one[q] + size_t(1);
  if (q >= end) one[end++] = 0;
  one[end++] = 0x3B;
  StreamReader reader{one.data(), end, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, ReadStream, &error);
  if (!gif) return 0;
  int32_t rows = 0;
  GifRecordType type;
  if (DGifGetRecordType(gif, &type) == GIF_OK && type == IMAGE_DESC_RECORD_TYPE && DGifGetImageDesc(gif) == GIF_OK &&
      gif->Image.Width > 0 && gif->Image.Height > 0) {
    const int32_t width = gif->Image.Width, height = gif->Image.Height;
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const bool interlaced = gif->Image.Interlace;
    std::vector<bool> done(size_t(height), false);
    bool complete = true;
    for (int pass = 0; pass < (interlaced ? 4 : 1) && complete; ++pass)
      for (int32_t row = interlaced ? kStart[pass] : 0; row < height; row += interlaced ? kStep[pass] : 1) {
        if (DGifGetLine(gif, out.top + std::ptrdiff_t(row) * out.stride, width) != GIF_OK) {
          complete = false;
          break;
        }
        done[size_t(row)] = true;
      }
    rows = int32_t(std::find(done.begin(), done.end(), false) - done.begin());
  }
  DGifCloseFile(gif, &error);
  return rows;
}

}  // namespace anigif
