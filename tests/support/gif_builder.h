// Builds GIF streams byte by byte for fixtures, one method per wire element, with an
// LZW encoder that never lets the code width grow (a clear code every few pixels).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

class GifBuilder {
 public:
  std::vector<uint8_t> bytes;

  // Header and logical screen descriptor; `tableBits` > 0 adds a global colour table of
  // 2^tableBits entries (colour i = i * 0x010101 unless given).
  GifBuilder& header(const std::string& signature = "GIF89a", int width = 0, int height = 0, int tableBits = 0,
                     std::vector<uint32_t> colors = {}) {
    for (char c : signature) bytes.push_back(uint8_t(c));
    word(width);
    word(height);
    bytes.push_back(uint8_t(tableBits > 0 ? 0x80 | 0x70 | (tableBits - 1) : 0));
    bytes.push_back(0);  // background index
    bytes.push_back(0);  // aspect ratio
    if (tableBits > 0) table(tableBits, colors);
    return *this;
  }
  // Graphic control extension.
  GifBuilder& gce(int disposal, int delayCs = 0, int transparent = -1) {
    bytes.insert(bytes.end(), {0x21, 0xF9, 0x04});
    bytes.push_back(uint8_t((disposal & 7) << 2 | (transparent >= 0 ? 1 : 0)));
    word(delayCs);
    bytes.push_back(uint8_t(transparent >= 0 ? transparent : 0x5A));  // junk when not flagged
    bytes.push_back(0);
    return *this;
  }
  GifBuilder& application(const std::string& id, std::vector<uint8_t> sub) {
    bytes.insert(bytes.end(), {0x21, 0xFF, uint8_t(id.size())});
    for (char c : id) bytes.push_back(uint8_t(c));
    bytes.push_back(uint8_t(sub.size()));
    bytes.insert(bytes.end(), sub.begin(), sub.end());
    bytes.push_back(0);
    return *this;
  }
  GifBuilder& loops(int n, const std::string& id = "NETSCAPE2.0") {
    return application(id, {1, uint8_t(n & 0xFF), uint8_t(n >> 8)});
  }
  GifBuilder& comment(const std::string& text) {
    bytes.insert(bytes.end(), {0x21, 0xFE, uint8_t(text.size())});
    for (char c : text) bytes.push_back(uint8_t(c));
    bytes.push_back(0);
    return *this;
  }
  // Image descriptor, optional local table (2^localBits entries), LZW data of `indices`
  // (width x height, rows top to bottom).
  GifBuilder& image(int left, int top, int width, int height, const std::vector<uint8_t>& indices,
                    int localBits = 0, std::vector<uint32_t> colors = {}, bool interlaced = false) {
    bytes.push_back(0x2C);
    word(left);
    word(top);
    word(width);
    word(height);
    bytes.push_back(uint8_t((localBits > 0 ? 0x80 | (localBits - 1) : 0) | (interlaced ? 0x40 : 0)));
    if (localBits > 0) table(localBits, colors);
    if (!interlaced) {
      lzw(indices);
      return *this;
    }
    // Interlaced rows are sent in four passes: every 8th from 0, every 8th from 4, every
    // 4th from 2, every 2nd from 1.
    std::vector<uint8_t> order;
    const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = start[pass]; y < height; y += step[pass])
        order.insert(order.end(), indices.begin() + long(y) * width, indices.begin() + long(y + 1) * width);
    lzw(order);
    return *this;
  }
  // An image of one colour index.
  GifBuilder& solid(int left, int top, int width, int height, uint8_t index, int localBits = 0) {
    return image(left, top, width, height, std::vector<uint8_t>(size_t(width) * size_t(height), index), localBits);
  }
  // The codes `image` writes for `indices`: a clear code, the indices as literal codes
  // with a clear before the table would need wider codes, the end code.
  static std::vector<int> Codes(const std::vector<uint8_t>& indices) {
    const int clear = 256;
    std::vector<int> codes{clear};
    int sinceClear = 0;
    for (uint8_t v : indices) {
      if (sinceClear == clear - 2) {
        codes.push_back(clear);
        sinceClear = 0;
      }
      codes.push_back(v);
      ++sinceClear;
    }
    codes.push_back(clear + 1);
    return codes;
  }
  // An image whose data is given as 9-bit codes, for data no encoder writes (undefined
  // codes, an early end), in data sub-blocks of at most `subBlock` bytes. `codeSize` is
  // the minimum code size byte as written.
  GifBuilder& imageCodes(int left, int top, int width, int height, const std::vector<int>& codes, int codeSize = 8,
                         size_t subBlock = 255, bool interlaced = false) {
    bytes.push_back(0x2C);
    word(left);
    word(top);
    word(width);
    word(height);
    bytes.push_back(interlaced ? 0x40 : 0);
    bytes.push_back(uint8_t(codeSize));
    pack(codes, subBlock);
    return *this;
  }
  GifBuilder& raw(std::vector<uint8_t> b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
  GifBuilder& trailer() {
    bytes.push_back(0x3B);
    return *this;
  }

 private:
  void word(int v) {
    bytes.push_back(uint8_t(v & 0xFF));
    bytes.push_back(uint8_t((v >> 8) & 0xFF));
  }
  void table(int bits, const std::vector<uint32_t>& colors) {
    for (int i = 0; i < (1 << bits); ++i) {
      const uint32_t c = i < int(colors.size()) ? colors[size_t(i)] : uint32_t(i) * 0x010101u;
      bytes.push_back(uint8_t(c >> 16));
      bytes.push_back(uint8_t(c >> 8));
      bytes.push_back(uint8_t(c));
    }
  }
  void lzw(const std::vector<uint8_t>& indices) {
    bytes.push_back(8);  // minimum code size
    pack(Codes(indices), 255);
  }
  // 9-bit codes, least significant bit first, in sub-blocks, then the block terminator.
  void pack(const std::vector<int>& codes, size_t subBlock) {
    std::vector<uint8_t> packed;
    uint32_t acc = 0;
    int bits = 0;
    for (int code : codes) {
      acc |= uint32_t(code & 0x1FF) << bits;
      bits += 9;
      while (bits >= 8) {
        packed.push_back(uint8_t(acc & 0xFF));
        acc >>= 8;
        bits -= 8;
      }
    }
    if (bits > 0) packed.push_back(uint8_t(acc & 0xFF));
    for (size_t i = 0; i < packed.size(); i += subBlock) {
      const size_t n = std::min(subBlock, packed.size() - i);
      bytes.push_back(uint8_t(n));
      bytes.insert(bytes.end(), packed.begin() + long(i), packed.begin() + long(i + n));
    }
    bytes.push_back(0);
  }
};

}  // namespace test_support
