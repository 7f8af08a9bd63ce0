// Differential: the LZW decoder and the picture loader against giflib on the same bytes.
// They must agree on how many rows an image gives, on every index of those rows and on
// whether it is complete, or both make nothing of it; any difference stops the run.
//
// The first byte chooses what the input is. Odd ("G" included, so that GIF files seed it
// as they are): a whole stream for the picture loader. Even: one image's LZW data (the
// minimum code size byte, sub-blocks) after a small header:
//   byte 0  bit 1 interlaced, bit 2 the data's end stands for its terminator
//   bytes 1-2  width - 1 (little-endian, modulo 320), byte 3 height - 1 (modulo 48)
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/lzw_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string difference;
  if (data[0] & 1) {
    difference = test_support::PictureDifference({data, data + size});
  } else {
    if (size < 4) return 0;
    const int width = 1 + (data[1] | data[2] << 8) % 320, height = 1 + data[3] % 48;
    const auto end = (data[0] & 4) ? host::picture::DataEnd::Terminator : host::picture::DataEnd::Cut;
    difference = test_support::DecodeDifference({data + 4, data + size}, width, height, (data[0] & 2) != 0, end);
  }
  if (!difference.empty()) {
    std::fprintf(stderr, "the decoder and giflib differ: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
