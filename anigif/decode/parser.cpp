// The GIF stream parser: one walk over gifBytes that records every frame, its image
// span and the colour tables, without decoding pixels.
#include <algorithm>
#include <cctype>
#include <string>

#include "anigif/core/ucAniGIF.h"
#include "host/error.h"

namespace anigif {

namespace {

constexpr int64_t kPixelsPerDataByte = 4096;

[[noreturn]] void EndOfFile() { throw host::Error(host::kErrFileEnd, "ReadGifFile", "End of File"); }

std::string Folded(const std::vector<uint8_t>& bytes, bool upper) {
  std::string s(bytes.begin(), bytes.end());
  for (auto& c : s) c = char(upper ? std::toupper(static_cast<unsigned char>(c)) : std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

uint8_t ucAniGIF::ReadByte() {
  if (gifBytes.empty() || readPos < gifBytes.lbound() || readPos > gifBytes.ubound()) EndOfFile();
  return gifBytes(readPos++);
}

uint16_t ucAniGIF::ReadWord() {
  if (gifBytes.empty() || readPos < gifBytes.lbound() || readPos > gifBytes.ubound() - 1) EndOfFile();
  const uint16_t v = uint16_t(gifBytes(readPos) | gifBytes(readPos + 1) << 8);
  readPos += 2;
  return v;
}

void ucAniGIF::ReadBytes(int32_t n) {
  readBuffer.assign(size_t(std::max(n, 0)), 0);
  if (n <= 0 || gifBytes.empty() || readPos < gifBytes.lbound()) return;
  if (int64_t(readPos) + n - 1 > gifBytes.ubound()) return;  // past the end: zeros, no move
  std::copy_n(&gifBytes(readPos), n, readBuffer.begin());
  readPos += n;
}

// Colour table layout: entry i = 0x00RRGGBB (bytes blue, green, red, 0), entries count..255
// zero, entry 256 = count.
void ucAniGIF::ReadColorTable(int32_t table, int32_t sizeExponent) {
  if (int32_t(colorTables.size()) <= table) colorTables.resize(size_t(table) + 1, ColorTable{});
  const int32_t count = int32_t(powersOfTwo.at(size_t(sizeExponent)));
  // The table must be followed by at least one more byte.
  if (gifBytes.empty() || int64_t(gifBytes.ubound()) - readPos + 1 < int64_t(3) * count + 1) EndOfFile();
  ColorTable& t = colorTables[size_t(table)];
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t r = gifBytes(readPos), g = gifBytes(readPos + 1), b = gifBytes(readPos + 2);
    t[size_t(i)] = r << 16 | g << 8 | b;
    readPos += 3;
  }
  t[256] = uint32_t(count);
}

int64_t ucAniGIF::SkipSubBlocks() {
  int64_t data = 0;
  while (!gifBytes.empty() && readPos <= gifBytes.ubound()) {
    const uint8_t n = gifBytes(readPos++);
    if (n == 0) break;
    readPos += n;
    data += n;
  }
  return data;
}

int32_t ucAniGIF::ParseGif() {
  imageSpans.resize(10);
  readPos = 1;
  GifFrame pending{};
  int32_t count = 0;
  bool haveGlobalTable = false;
  try {
    //  1  6 bytes  "GIF89a" / "GIF87a", any case
    //  7  2 bytes  logical screen width    (not used: the frames decide)
    //  9  2 bytes  logical screen height   (not used)
    // 11  1 byte   packed: 0x80 global table, 0x07 size exponent - 1
    // 12  1 byte   background index, 13 aspect ratio (not used)
    // 14           global colour table, 3 bytes per entry
    ReadBytes(6);
    const std::string signature = Folded(readBuffer, false);
    if (signature != "gif89a" && signature != "gif87a") return 0;
    readPos = 11;
    const uint8_t screenPacked = ReadByte();
    readPos = 14;
    if (screenPacked & 0x80) {
      colorTableCount = 0;
      ReadColorTable(0, (screenPacked & 7) + 1);
      haveGlobalTable = true;
    }
    for (;;) {
      const int32_t introducerAt = readPos;
      const uint8_t introducer = ReadByte();
      if (introducer == 0x00) continue;  // a stray block terminator
      if (introducer == 0x21) {
        const uint8_t label = ReadByte();
        if (label == 0xFF) {
          // Application extension: identifier sub-block, then for NETSCAPE2.0 a
          // 3-byte sub-block 01 <loop count, 2 bytes>.
          const uint8_t n = ReadByte();
          ReadBytes(n);
          if (Folded(readBuffer, true) == "NETSCAPE2.0") {
            const uint8_t m = ReadByte();
            if (m == 3) {
              readPos += 1;
              loopCount = ReadWord();
            } else {
              readPos -= 1;
            }
          }
          SkipSubBlocks();
        } else if (label == 0xF9) {
          // Graphic control extension, as it stands at `offset`:
          //  +0 0x21  +1 0xF9  +2 block size (4)
          //  +3 packed: bits 2-4 disposal, bit 0 transparent flag
          //  +4 delay, 2 bytes, hundredths of a second
          //  +6 transparent index  +7 block terminator
          pending = GifFrame{};
          pending.offset = introducerAt;
          ReadByte();
          const uint8_t packed = ReadByte();
          uint8_t disposal = uint8_t((packed >> 2) & 7);
          if ((disposal == 3 && count == 0) || disposal > 3) disposal = 0;
          pending.disposal = disposal;
          pending.delay = int32_t(ReadWord()) * 10;
          pending.transparentFlag = packed & 1;
          if (pending.transparentFlag) pending.transparentIndex = ReadByte();
          else readPos = pending.offset + 7;
          SkipSubBlocks();
        } else {
          SkipSubBlocks();
        }
        continue;
      }
      if (introducer != 0x2C) break;  // the trailer, or not a block at all
      // Image descriptor: left, top, width, height (2 bytes each), packed (0x80 local
      // table, 0x40 interlaced, 0x07 size exponent - 1), local table, LZW code size,
      // then the data sub-blocks.
      const int32_t k = count + 1;
      if (k > INT16_MAX) break;  // the frame count is 16-bit
      const int32_t start = introducerAt;
      if (pending.offset == 0) pending.offset = start;
      pending.left = ReadWord();
      pending.top = ReadWord();
      pending.width = ReadWord();
      pending.height = ReadWord();
      const uint8_t packed = ReadByte();
      if (packed & 0x80) {
        pending.colorTable = colorTableCount + 1;
        ReadColorTable(pending.colorTable, (packed & 7) + 1);
        colorTableCount = pending.colorTable;
      } else if (!haveGlobalTable) {
        return 0;
      }
      ReadByte();
      const int64_t dataBytes = SkipSubBlocks();
      // A length byte that claims more than the stream holds ends the parse here, as any
      // other read past the end does: the image is not stored.
      if (readPos > int64_t(gifBytes.ubound()) + 1) break;
      // LZW makes at most a few thousand pixels of a byte (one code stands for at most
      // 4,096): an image that declares more area than its data could ever fill is
      // defective, and ends the stream as a cut-off image does.
      if (int64_t(pending.width) * pending.height > kPixelsPerDataByte * (dataBytes + 1)) break;
      count = k;
      if (k > imageSpans.ubound()) imageSpans.raw().resize(size_t(k + 5));
      imageSpans(k) = ImageSpan{readPos - start, start};
      if (frames.ubound() < k) frames.raw().resize(size_t(k));
      frames(k) = pending;
      // An empty frame draws nothing, wherever it says it is.
      if (pending.width > 0 && pending.height > 0) {
        screenWidth = std::max(screenWidth, pending.left + pending.width);
        screenHeight = std::max(screenHeight, pending.top + pending.height);
      }
      pending = GifFrame{};
    }
  } catch (const host::Error&) {
    // End of data: the frames stored so far stand.
  } catch (const std::bad_alloc&) {
  }
  if (frames.count() < count) frames.raw().resize(size_t(count));
  if (frames.count() > count) frames.raw().resize(size_t(count));
  return count;
}

}  // namespace anigif
