// The export's GIF encoder: one frame of palette indices and its colour table as a
// one-image GIF89a stream. Its bytes are fixed: a 256-entry global table padded with
// black, a graphic control extension only for a transparent colour, LZW with minimum
// code size 8 over a 5003-slot open-addressing dictionary, and 254-byte sub-blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace anigif {

// One frame's indices read in place: image row r (0 = top) starts at
// firstRow + r * rowStep, so a bottom-up DIB is walked with a negative step.
struct IndexRows {
  const uint8_t* firstRow = nullptr;
  std::ptrdiff_t rowStep = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The working state of one encoding.
struct GifEncoderState {
  static constexpr int32_t kSlots = 5003;  // a prime above 4096 codes
  std::vector<uint8_t> out;                // the stream; grows as sub-blocks are written
  size_t position = 0;                     // next free byte of out
  std::array<uint8_t, 255> block{};        // [0] length byte, [1..254] data
  int32_t fill = 1;                        // next data position in block
  uint32_t accumulator = 0;                // bits not yet written, least significant first
  int32_t bitCount = 0;
  int32_t width = 9;                       // bits per code
  int32_t topCode = 511;                   // 2^width - 1
  int32_t nextCode = 258;                  // code the next dictionary entry receives
  std::vector<int32_t> keys = std::vector<int32_t>(kSlots, -1);  // c * 4096 + prefix; -1 empty
  std::vector<int32_t> codes = std::vector<int32_t>(kSlots, 0);
};

// Appends one code in the current width (LSB first) to the sub-block being filled,
// writing the block out when it holds 254 bytes. A negative code flushes the remaining
// bits and the partial sub-block.
void PackCode(int32_t code, GifEncoderState& s);

// The whole stream for width x height indices with `count` colours (0x00RRGGBB; only
// the low three bytes are used, at most 256 entries) and a transparent index (-1 for
// none). Empty when the image has no pixel or is too large for a GIF.
std::vector<uint8_t> EncodeGifStream(const IndexRows& image, const uint32_t* colors, int32_t count,
                                     int32_t transparentIndex);

}  // namespace anigif
