// Picture export: the frame on show re-encoded from the strip's indices into a GIF of
// its own, handed to the picture loader. The control keeps no stream to copy from: in a
// running program the loaded bytes are gone once every frame is decoded.
#include <algorithm>
#include <cstring>

#include "anigif/core/state.h"
#include "anigif/render/compositor.h"
#include "anigif/export/gif_encoder.h"

namespace anigif {

namespace {

constexpr int32_t kClearCode = 256;
constexpr int32_t kEndCode = 257;
constexpr int32_t kMaxCodes = 4096;  // 12 bits
constexpr uint32_t kRgbColors = 0;   // GetDIBits usage: colour table of RGB values

inline void Pack(int32_t code, GifEncoderState& s) {
  if (code >= 0) {
    s.accumulator |= uint32_t(code) << s.bitCount;
    s.bitCount += s.width;
    while (s.bitCount >= 8) {
      s.block[size_t(s.fill)] = uint8_t(s.accumulator);
      s.accumulator >>= 8;
      s.bitCount -= 8;
      if (s.fill == 254) {
        s.block[0] = 254;
        // Keep 513 bytes ahead of the write position whenever fewer than 261 remain.
        if (s.out.size() < s.position + 261) s.out.resize(s.position + 513);
        std::memcpy(&s.out[s.position], s.block.data(), 255);
        s.position += 255;
        s.fill = 0;
      }
      ++s.fill;
    }
    return;
  }
  if (s.bitCount != 0) {
    s.block[size_t(s.fill++)] = uint8_t(s.accumulator);
    s.accumulator = 0;
    s.bitCount = 0;
  }
  if (s.fill == 1) return;  // nothing pending
  const size_t n = size_t(s.fill - 1);
  if (s.out.size() < s.position + n + 8) s.out.resize(s.position + n + 8);
  s.out[s.position] = uint8_t(n);
  std::memcpy(&s.out[s.position + 1], &s.block[1], n);
  s.position += n + 1;
  s.fill = 1;
}

// Header, logical screen descriptor, the global table, the graphic control extension of
// a transparent frame, the image descriptor and the minimum code size. Returns where the
// image data starts.
//
//   0  "GIF89a"            6  width, height (16-bit LE)   10  0x87: global table, 256 entries
//   11 background 0        12 aspect 0                    13  768 bytes r g b, black past `count`
//   781 [21 F9 04 01 00 00 t 00]  only with a transparent index t
//   g  2C, left 0, top 0, width, height, 00 (no local table, not interlaced), 08
size_t WriteHead(std::vector<uint8_t>& out, int32_t width, int32_t height, const uint32_t* colors, int32_t count,
                 int32_t transparentIndex) {
  static const uint8_t kSignature[6] = {'G', 'I', 'F', '8', '9', 'a'};
  std::memcpy(&out[0], kSignature, 6);
  const uint8_t size[4] = {uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8)};
  std::memcpy(&out[6], size, 4);
  out[10] = 0x87;
  for (int32_t i = 0; i < std::clamp(count, 0, 256); ++i) {
    // Only the low three bytes carry colour; a caller's top byte must not leak into red.
    const uint32_t v = colors[i];
    out[size_t(13 + 3 * i)] = uint8_t(v >> 16);
    out[size_t(14 + 3 * i)] = uint8_t(v >> 8);
    out[size_t(15 + 3 * i)] = uint8_t(v);
  }
  size_t g = 781;
  if (transparentIndex >= 0) {
    const uint8_t gce[8] = {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, uint8_t(transparentIndex), 0x00};
    std::memcpy(&out[g], gce, 8);
    g += 8;
  }
  out[g] = 0x2C;
  std::memcpy(&out[g + 5], size, 4);  // left and top stay 0
  out[g + 10] = 8;
  return g + 11;
}

// The dictionary lookup: the slot holding `key`, or the free slot where it goes. A slot
// with key 0 ends a probe as an empty one does; that only forgets an entry, and the
// stream stays what every decoder reads.
inline bool Find(const int32_t* keys, int32_t key, int32_t& i) {
  if (keys[i] == key) return true;
  if (keys[i] < 0) return false;
  const int32_t d = i == 0 ? 1 : GifEncoderState::kSlots - i;
  for (;;) {
    if ((i -= d) < 0) i += GifEncoderState::kSlots;
    if (keys[i] == key) return true;
    if (keys[i] <= 0) return false;
  }
}

void Compress(const IndexRows& image, GifEncoderState& s) {
  int32_t* keys = s.keys.data();
  int32_t* codes = s.codes.data();
  Pack(kClearCode, s);
  int32_t prefix = image.firstRow[0];
  int32_t x = 1;  // the first pixel is the starting prefix
  for (int32_t r = 0; r < image.height; ++r, x = 0) {
    const uint8_t* row = image.firstRow + std::ptrdiff_t(r) * image.rowStep;
    for (; x < image.width; ++x) {
      const int32_t c = row[x];
      const int32_t key = (c << 12) + prefix;
      int32_t i = (c << 4) ^ prefix;
      if (Find(keys, key, i)) {
        prefix = codes[i];
        continue;
      }
      Pack(prefix, s);
      prefix = c;
      codes[i] = s.nextCode;
      keys[i] = key;
      if (s.nextCode > s.topCode) {
        if (s.nextCode == kMaxCodes) {
          Pack(kClearCode, s);
          std::fill(s.keys.begin(), s.keys.end(), -1);
          s.width = 9;
          s.nextCode = kClearCode + 1;
        } else {
          ++s.width;
        }
        s.topCode = (1 << s.width) - 1;
      }
      ++s.nextCode;
    }
  }
  Pack(prefix, s);
  // A decoder defines one more code on reading the last one; when that fills the current
  // width, it reads the end code one bit wider, and so must it be written.
  if (s.nextCode > s.topCode && s.width < 12) {
    ++s.width;
    s.topCode = (1 << s.width) - 1;
  }
  Pack(kEndCode, s);
  Pack(-1, s);
}

}  // namespace

void PackCode(int32_t code, GifEncoderState& s) { Pack(code, s); }

std::vector<uint8_t> EncodeGifStream(const IndexRows& image, const uint32_t* colors, int32_t count,
                                     int32_t transparentIndex) {
  if (!image.firstRow || image.width <= 0 || image.height <= 0 || image.width > 0xFFFF || image.height > 0xFFFF)
    return {};
  GifEncoderState s;
  // Room for the whole stream unless the data takes more than about a byte per pixel.
  s.out.assign(size_t(image.width) * size_t(image.height) + 801, 0);
  s.position = WriteHead(s.out, image.width, image.height, colors, count, transparentIndex);
  Compress(image, s);
  if (s.out.size() < s.position + 2) s.out.resize(s.position + 2);
  s.out[s.position] = 0x00;  // block terminator
  s.out[s.position + 1] = 0x3B;
  s.out.resize(s.position + 2);
  return std::move(s.out);
}

std::unique_ptr<host::picture::Picture> ucAniGIF::State::EncodeFrameGif(int32_t k) {
  try {
    // Between a load and the delayed decode, frames 2..N hold stream positions, not bands.
    if (!FinishPendingDecode()) return nullptr;
    if (k < 1 || k > StoredFrames() || !frameStrip.hBitmap) return nullptr;
    if (k != 1 && !IsRunMode()) return nullptr;  // a designer decodes frame 1 alone
    if (!EnsureDecoded(k)) return nullptr;
    const GifFrame& f = frames(k);
    if (f.colorTable < 0 || size_t(f.colorTable) >= colorTables.size()) return nullptr;
    host::gdi::BitmapInfoHeader h;
    if (!host::gdi::GetDIBits(frameStrip.hdc, frameStrip.hBitmap, 0, 0, nullptr, &h, kRgbColors) ||
        h.biBitCount != 8)
      return nullptr;
    const bool bottomUp = h.biHeight > 0;
    const int32_t stripHeight = bottomUp ? h.biHeight : -h.biHeight;
    // Only the frame's band is read, and only where it lies inside the strip.
    if (f.width <= 0 || f.height <= 0 || f.height > stripHeight || f.offset < 0 ||
        int64_t(f.offset) + f.width > h.biWidth)
      return nullptr;
    const std::ptrdiff_t stride = DibRowBytes(8, h.biWidth);
    IndexRows rows;
    rows.firstRow = frameStrip.bits + (bottomUp ? std::ptrdiff_t(stripHeight - 1) * stride : 0) + f.offset;
    rows.rowStep = bottomUp ? -stride : stride;
    rows.width = f.width;
    rows.height = f.height;
    const ColorTable& table = colorTables[size_t(f.colorTable)];
    std::vector<uint8_t> stream = EncodeGifStream(rows, table.data(), int32_t(std::min<uint32_t>(table[256], 256)),
                                                  f.transparentFlag == 1 ? f.transparentIndex : -1);
    if (stream.empty()) return nullptr;
    const Array1<uint8_t> buffer(0, std::move(stream));
    return PictureFromBytes(buffer, buffer.count());
  } catch (...) {
    return nullptr;  // an allocation that fails ends the export, not the program
  }
}

host::props::PicturePtr ucAniGIF::State::AnimatedGIF() {
  if (currentFrame == 0) return nullptr;
  if (!FinishPendingDecode()) return nullptr;
  return EncodeFrameGif(currentFrame);
}

}  // namespace anigif
