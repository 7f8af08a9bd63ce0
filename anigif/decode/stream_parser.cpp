// The GIF stream parser: one walk over a stream that records every frame, its image
// span and the colour tables, without decoding pixels.
#include "anigif/decode/stream_parser.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <string>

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

// The walk, with its position and the readers that move it. Every read past the end
// raises the "End of File" error, which ends the walk with the frames stored so far.
class Parser {
 public:
  Parser(const Array1<uint8_t>& bytes, ParsedStream& out, const std::atomic<bool>* stop)
      : bytes_(bytes), out_(out), stop_(stop) {}
  int32_t Parse();

 private:
  struct StopRaised {};
  // Called once a block or sub-block: the flag is looked at every few thousand of them.
  void Step() {
    if (stop_ && (++steps_ & 0xFFF) == 0 && stop_->load(std::memory_order_relaxed)) throw StopRaised{};
  }
  uint8_t ReadByte();
  uint16_t ReadWord();
  void ReadBytes(int32_t n);
  void ReadColorTable(int32_t table, int32_t sizeExponent);
  // Returns the number of data bytes the sub-blocks held.
  int64_t SkipSubBlocks();
  void ReadApplication();
  void ReadGraphicControl(int32_t introducerAt, int32_t count);
  void ReadText(std::vector<std::string>& to);
  // False when the walk ends at this image.
  bool ReadImage(int32_t introducerAt, int32_t& count, bool haveGlobalTable);
  StreamEnd Ended(StreamEnd why) {
    out_.facts.end = why;
    out_.facts.endPosition = readPos_;
    if (imageAt_ != 0) {
      out_.facts.endImageAt = imageAt_;
      out_.facts.endImage = pending_;
      out_.facts.endImageInterlaced = imageInterlaced_;
    }
    return why;
  }

  const Array1<uint8_t>& bytes_;
  ParsedStream& out_;
  const std::atomic<bool>* stop_;
  uint32_t steps_ = 0;
  int32_t readPos_ = 1;
  std::vector<uint8_t> readBuffer_;
  GifFrame pending_{};
  int32_t imageAt_ = 0;  // the image being read, until it is stored
  bool imageInterlaced_ = false;
};

uint8_t Parser::ReadByte() {
  if (bytes_.empty() || readPos_ < bytes_.lbound() || readPos_ > bytes_.ubound()) EndOfFile();
  return bytes_(readPos_++);
}

uint16_t Parser::ReadWord() {
  if (bytes_.empty() || readPos_ < bytes_.lbound() || readPos_ > bytes_.ubound() - 1) EndOfFile();
  const uint16_t v = uint16_t(bytes_(readPos_) | bytes_(readPos_ + 1) << 8);
  readPos_ += 2;
  return v;
}

void Parser::ReadBytes(int32_t n) {
  readBuffer_.assign(size_t(std::max(n, 0)), 0);
  if (n <= 0 || bytes_.empty() || readPos_ < bytes_.lbound()) return;
  if (int64_t(readPos_) + n - 1 > bytes_.ubound()) return;  // past the end: zeros, no move
  std::copy_n(&bytes_(readPos_), n, readBuffer_.begin());
  readPos_ += n;
}

// Colour table layout: entry i = 0x00RRGGBB (bytes blue, green, red, 0), entries count..255
// zero, entry 256 = count.
void Parser::ReadColorTable(int32_t table, int32_t sizeExponent) {
  auto& tables = out_.colorTables;
  if (int32_t(tables.size()) <= table) tables.resize(size_t(table) + 1, ColorTable{});
  const int32_t count = int32_t(1) << sizeExponent;
  // The table must be followed by at least one more byte.
  if (bytes_.empty() || int64_t(bytes_.ubound()) - readPos_ + 1 < int64_t(3) * count + 1) EndOfFile();
  ColorTable& t = tables[size_t(table)];
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t r = bytes_(readPos_), g = bytes_(readPos_ + 1), b = bytes_(readPos_ + 2);
    t[size_t(i)] = r << 16 | g << 8 | b;
    readPos_ += 3;
  }
  t[256] = uint32_t(count);
}

int64_t Parser::SkipSubBlocks() {
  int64_t data = 0;
  while (!bytes_.empty() && readPos_ <= bytes_.ubound()) {
    Step();
    const uint8_t n = bytes_(readPos_++);
    if (n == 0) break;
    readPos_ += n;
    data += n;
  }
  return data;
}

// Application extension: identifier sub-block, then for NETSCAPE2.0 a 3-byte sub-block
// 01 <loop count, 2 bytes>.
void Parser::ReadApplication() {
  const uint8_t n = ReadByte();
  ReadBytes(n);
  out_.facts.applications.emplace_back(readBuffer_.begin(), readBuffer_.end());
  if (Folded(readBuffer_, true) == "NETSCAPE2.0") {
    const uint8_t m = ReadByte();
    if (m == 3) {
      readPos_ += 1;
      out_.loopCount = ReadWord();
      out_.facts.loopExtension = true;
    } else {
      readPos_ -= 1;
    }
  }
  SkipSubBlocks();
}

// Graphic control extension, as it stands at `offset`:
//  +0 0x21  +1 0xF9  +2 block size (4)
//  +3 packed: bits 2-4 disposal, bit 0 transparent flag
//  +4 delay, 2 bytes, hundredths of a second
//  +6 transparent index  +7 block terminator
void Parser::ReadGraphicControl(int32_t introducerAt, int32_t count) {
  pending_ = GifFrame{};
  pending_.offset = introducerAt;
  ReadByte();
  const uint8_t packed = ReadByte();
  uint8_t disposal = uint8_t((packed >> 2) & 7);
  if ((disposal == 3 && count == 0) || disposal > 3) disposal = 0;
  pending_.disposal = disposal;
  pending_.delay = int32_t(ReadWord()) * 10;
  pending_.transparentFlag = packed & 1;
  if (pending_.transparentFlag) pending_.transparentIndex = ReadByte();
  else readPos_ = pending_.offset + 7;
  SkipSubBlocks();
}

// A comment's text: its sub-blocks joined.
void Parser::ReadText(std::vector<std::string>& to) {
  std::string text;
  while (!bytes_.empty() && readPos_ <= bytes_.ubound()) {
    Step();
    const uint8_t n = bytes_(readPos_++);
    if (n == 0) break;
    const int32_t available = std::max(0, std::min<int32_t>(n, bytes_.ubound() - readPos_ + 1));
    text.append(reinterpret_cast<const char*>(&bytes_(readPos_)), size_t(available));
    readPos_ += n;
  }
  to.push_back(std::move(text));
}

// Image descriptor: left, top, width, height (2 bytes each), packed (0x80 local table,
// 0x40 interlaced, 0x07 size exponent - 1), local table, LZW code size, then the data
// sub-blocks.
bool Parser::ReadImage(int32_t introducerAt, int32_t& count, bool haveGlobalTable) {
  const int32_t k = count + 1;
  if (k > INT16_MAX) {  // the frame count is 16-bit
    Ended(StreamEnd::TooManyFrames);
    return false;
  }
  const int32_t start = introducerAt;
  if (pending_.offset == 0) pending_.offset = start;
  imageAt_ = introducerAt;
  imageInterlaced_ = false;
  pending_.left = ReadWord();
  pending_.top = ReadWord();
  pending_.width = ReadWord();
  pending_.height = ReadWord();
  const uint8_t packed = ReadByte();
  imageInterlaced_ = (packed & 0x40) != 0;
  if (packed & 0x80) {
    pending_.colorTable = out_.colorTableCount + 1;
    ReadColorTable(pending_.colorTable, (packed & 7) + 1);
    out_.colorTableCount = pending_.colorTable;
  } else if (!haveGlobalTable) {
    out_.facts.framesRead = count;
    count = 0;
    Ended(StreamEnd::NoColorTable);
    return false;
  }
  ReadByte();
  const int64_t dataBytes = SkipSubBlocks();
  // A length byte that claims more than the stream holds ends the parse here, as any
  // other read past the end does: the image is not stored.
  if (readPos_ > int64_t(bytes_.ubound()) + 1) {
    Ended(StreamEnd::EndOfData);
    return false;
  }
  // LZW makes at most a few thousand pixels of a byte (one code stands for at most
  // 4,096): an image that declares more area than its data could ever fill is
  // defective, and ends the stream as a cut-off image does.
  if (int64_t(pending_.width) * pending_.height > kPixelsPerDataByte * (dataBytes + 1)) {
    Ended(StreamEnd::ImageTooLarge);
    return false;
  }
  count = k;
  imageAt_ = 0;
  auto& spans = out_.imageSpans;
  if (k > spans.ubound()) spans.raw().resize(size_t(k + 5));
  spans(k) = ImageSpan{readPos_ - start, start};
  auto& frames = out_.frames;
  if (frames.ubound() < k) frames.raw().resize(size_t(k));
  frames(k) = pending_;
  out_.facts.interlaced.push_back((packed & 0x40) ? 1 : 0);
  out_.facts.dataBytes.push_back(int32_t(std::min<int64_t>(dataBytes, INT32_MAX)));
  // An empty frame draws nothing, wherever it says it is.
  if (pending_.width > 0 && pending_.height > 0) {
    out_.screenWidth = std::max(out_.screenWidth, pending_.left + pending_.width);
    out_.screenHeight = std::max(out_.screenHeight, pending_.top + pending_.height);
  }
  pending_ = GifFrame{};
  return true;
}

int32_t Parser::Parse() {
  out_.imageSpans.resize(10);
  readPos_ = 1;
  int32_t count = 0;
  bool haveGlobalTable = false;
  StreamFacts& facts = out_.facts;
  try {
    //  1  6 bytes  "GIF89a" / "GIF87a", any case
    //  7  2 bytes  logical screen width    (not used: the frames decide)
    //  9  2 bytes  logical screen height   (not used)
    // 11  1 byte   packed: 0x80 global table, 0x07 size exponent - 1
    // 12  1 byte   background index, 13 aspect ratio (not used)
    // 14           global colour table, 3 bytes per entry
    ReadBytes(6);
    facts.signature.assign(readBuffer_.begin(), readBuffer_.end());
    const std::string signature = Folded(readBuffer_, false);
    if (signature != "gif89a" && signature != "gif87a") {
      Ended(StreamEnd::NotAGif);
      return 0;
    }
    facts.declaredWidth = ReadWord();
    facts.declaredHeight = ReadWord();
    readPos_ = 11;
    const uint8_t screenPacked = ReadByte();
    facts.screenPacked = screenPacked;
    facts.backgroundIndex = ReadByte();
    facts.aspect = ReadByte();
    readPos_ = 14;
    if (screenPacked & 0x80) {
      out_.colorTableCount = 0;
      ReadColorTable(0, (screenPacked & 7) + 1);
      haveGlobalTable = true;
    }
    for (;;) {
      Step();
      const int32_t introducerAt = readPos_;
      const uint8_t introducer = ReadByte();
      if (introducer == 0x00) continue;  // a stray block terminator
      if (introducer == 0x21) {
        const uint8_t label = ReadByte();
        if (label == 0xFF) ReadApplication();
        else if (label == 0xF9) ReadGraphicControl(introducerAt, count);
        else if (label == 0xFE) ReadText(facts.comments);
        else {
          facts.otherExtensions.push_back(label);
          SkipSubBlocks();
        }
        continue;
      }
      if (introducer == 0x2C) {
        if (!ReadImage(introducerAt, count, haveGlobalTable)) break;
        continue;
      }
      readPos_ = introducerAt;
      Ended(introducer == 0x3B ? StreamEnd::Trailer : StreamEnd::NotABlock);
      break;
    }
  } catch (const host::Error&) {
    // End of data: the frames stored so far stand.
    Ended(StreamEnd::EndOfData);
  } catch (const std::bad_alloc&) {
    Ended(StreamEnd::EndOfData);
  } catch (const StopRaised&) {
    Ended(StreamEnd::Stopped);
    count = 0;
  }
  facts.framesRead = std::max(facts.framesRead, count);
  if (out_.frames.count() != facts.framesRead) out_.frames.raw().resize(size_t(facts.framesRead));
  return count;
}

}  // namespace

int32_t ParseGifStream(const Array1<uint8_t>& bytes, ParsedStream& out, const std::atomic<bool>* stop) {
  return Parser(bytes, out, stop).Parse();
}

ParsedGif::ParsedGif(std::vector<uint8_t> bytes, const std::atomic<bool>* stop) : bytes_(1, std::move(bytes)) {
  count_ = ParseGifStream(bytes_, parsed_, stop);
}

}  // namespace anigif
