// The LZW decoder against giflib: every stream here is decoded by both, and they must
// agree on how many rows the data gives (in the order it sends them), on every index of
// those rows, and on whether the image is complete.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "host/picture/gif_lzw.h"
#include "support/giflib_rows.h"
#include "support/giflib_writer.h"

namespace {

using host::picture::DataEnd;
using host::picture::GifLzwDecoder;
using host::picture::IndexRows;
using host::picture::LzwOutcome;

// LZW codes packed as giflib reads them: the width grows by a bit once the running code
// (two more than the entry the next code defines, counting every code since the last
// clear, and stopping 2 past entry 4095) passes a power of two, up to 12 bits.
class Codes {
 public:
  explicit Codes(int minCodeSize) : minSize_(minCodeSize), clear_(1 << minCodeSize) { Reset(); }
  int clearCode() const { return clear_; }
  int endCode() const { return clear_ + 1; }
  // The entry the next code after this one defines (when it defines one).
  int nextEntry() const { return running_ - 1; }

  Codes& code(int c) {
    acc_ |= uint64_t(c & ((1 << width_) - 1)) << bits_;
    bits_ += width_;
    while (bits_ >= 8) {
      packed_.push_back(uint8_t(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
    if (running_ < 4097 && ++running_ > limit_ && width_ < 12) {
      limit_ <<= 1;
      ++width_;
    }
    if (c == clear_) Reset();
    return *this;
  }
  Codes& codes(std::initializer_list<int> cs) {
    for (int c : cs) code(c);
    return *this;
  }
  Codes& clear() { return code(clear_); }
  Codes& end() { return code(clear_ + 1); }

  // The minimum code size byte, the packed codes in sub-blocks of at most `subBlock` bytes
  // and, unless left off, the block terminator.
  std::vector<uint8_t> data(size_t subBlock = 255, bool terminator = true) const {
    std::vector<uint8_t> bytes = packed_;
    if (bits_ > 0) bytes.push_back(uint8_t(acc_));
    std::vector<uint8_t> out{uint8_t(minSize_)};
    for (size_t i = 0; i < bytes.size(); i += subBlock) {
      const size_t n = std::min(subBlock, bytes.size() - i);
      out.push_back(uint8_t(n));
      out.insert(out.end(), bytes.begin() + long(i), bytes.begin() + long(i + n));
    }
    if (terminator) out.push_back(0);
    return out;
  }

 private:
  void Reset() {
    width_ = minSize_ + 1;
    limit_ = 1 << width_;
    running_ = clear_ + 2;
  }
  int minSize_, clear_;
  int width_ = 0, limit_ = 0, running_ = 0;
  std::vector<uint8_t> packed_;
  uint64_t acc_ = 0;
  int bits_ = 0;
};

// Rows in a buffer of their own with a guard of canary bytes on both sides of each row;
// bottom-up (a negative stride) when asked.
struct Canvas {
  static constexpr int kGuard = 9;
  static constexpr uint8_t kCanary = 0xEE;
  int width, height;
  std::ptrdiff_t pitch;
  std::vector<uint8_t> memory;
  bool bottomUp;
  Canvas(int w, int h, bool bottomUpRows = false)
      : width(w), height(h), pitch(w + 2 * kGuard), memory(size_t(pitch) * size_t(std::max(h, 1)), kCanary),
        bottomUp(bottomUpRows) {}
  uint8_t* row(int y) { return memory.data() + (bottomUp ? height - 1 - y : y) * pitch + kGuard; }
  IndexRows rows(bool interlaced) {
    return {row(0), bottomUp ? -pitch : pitch, width, height, interlaced};
  }
  // The first byte written outside the rows, as text; empty when there is none.
  std::string strayWrite() const {
    for (size_t i = 0; i < memory.size(); ++i) {
      const std::ptrdiff_t x = std::ptrdiff_t(i) % pitch - kGuard;
      if ((x < 0 || x >= width) && memory[i] != kCanary) return "byte at " + std::to_string(i) + " outside the rows";
    }
    return {};
  }
};

// What a stream holding just this image gives with each decoder, compared. With
// DataEnd::Terminator, giflib is given the terminator that the span's end stands for.
void ExpectSameAsGiflib(const std::vector<uint8_t>& data, int width, int height, bool interlaced,
                        DataEnd end = DataEnd::Cut) {
  std::vector<uint8_t> forGiflib = data;
  if (end == DataEnd::Terminator && data.size() > 1) {
    size_t q = 1;
    while (q < data.size() && data[q] != 0) q += size_t(data[q]) + 1;
    if (q == data.size()) forGiflib.push_back(0);
  }
  const auto want = test_support::GiflibFirstImage(test_support::StreamAround(forGiflib, width, height, interlaced));
  for (bool bottomUp : {false, true}) {
    SCOPED_TRACE(bottomUp ? "bottom-up rows" : "top-down rows");
    Canvas c(width, height, bottomUp);
    const LzwOutcome have = GifLzwDecoder::ForThisThread().Decode(data, c.rows(interlaced), end);
    EXPECT_EQ(c.strayWrite(), "");
    if (!want) {
      EXPECT_EQ(have.rowsSent, 0) << "giflib makes nothing of it";
      EXPECT_FALSE(have.complete);
      continue;
    }
    ASSERT_EQ(have.rowsSent, want->rowsSent) << "rows sent";
    EXPECT_EQ(have.complete, want->complete);
    EXPECT_EQ(have.completeRows, host::picture::RowsFromTop(height, interlaced, want->rowsSent));
    for (int k = 0; k < want->rowsSent; ++k) {
      const int y = want->order[size_t(k)];
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(int(c.row(y)[x]), int(want->indices[size_t(y) * size_t(width) + size_t(x)]))
            << "index at " << x << "," << y;
    }
  }
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// ---- Order of rows ----

TEST(GifLzwRows, InterlacedOrderAndTheRowsUnbrokenFromTheTop) {
  for (int h = 1; h <= 20; ++h) {
    std::vector<int> order;
    for (int start : {0, 4, 2, 1})
      for (int y = start; y < h; y += start == 0 || start == 4 ? 8 : start == 2 ? 4 : 2) order.push_back(y);
    ASSERT_EQ(int(order.size()), h);
    for (int k = 0; k < h; ++k) EXPECT_EQ(host::picture::RowOrder(h, true, order[size_t(k)]), k) << "height " << h;
    for (int sent = 0; sent <= h; ++sent) {
      std::vector<bool> in(size_t(h), false);
      for (int k = 0; k < sent; ++k) in[size_t(order[size_t(k)])] = true;
      const int top = int(std::find(in.begin(), in.end(), false) - in.begin());
      EXPECT_EQ(host::picture::RowsFromTop(h, true, sent), top) << "height " << h << ", " << sent << " sent";
      EXPECT_EQ(host::picture::RowsFromTop(h, false, sent), sent);
    }
  }
}

// ---- Streams an encoder writes ----

// giflib's encoder at every table size from 2 to 256 colours (minimum code sizes 2 to
// 8), over content with long runs and with noise, plain and interlaced.
TEST(GifLzw, EncodedImagesAtEveryMinimumCodeSize) {
  std::mt19937 rng(2211);
  for (int bits = 1; bits <= 8; ++bits) {
    for (bool interlaced : {false, true}) {
      test_support::GifImage runs, noise;
      runs.width = noise.width = 97;
      runs.height = noise.height = 31;
      runs.interlace = noise.interlace = interlaced;
      for (int i = 0; i < 97 * 31; ++i) {
        runs.indices.push_back(uint8_t(((i / 13) * 7 + (i / 97) * 3) % (1 << bits)));
        noise.indices.push_back(uint8_t(rng() % (1u << bits)));
      }
      std::vector<uint32_t> colors(size_t(1) << bits, 0);
      for (const auto* im : {&runs, &noise}) {
        SCOPED_TRACE(testing::Message() << (1 << bits) << " colours" << (interlaced ? ", interlaced" : "")
                                        << (im == &runs ? ", runs" : ", noise"));
        const auto gif = test_support::WriteGif(97, 31, colors, {*im});
        // The data starts after the header, the table, the control extension (8 bytes)
        // and the descriptor.
        const size_t at = 13 + 3 * colors.size() + 8 + 10;
        ASSERT_EQ(gif[at - 10], 0x2C);
        const std::vector<uint8_t> data(gif.begin() + long(at), gif.end() - 1);  // without the trailer
        ExpectSameAsGiflib(data, 97, 31, interlaced);
        Canvas c(97, 31);
        ASSERT_TRUE(GifLzwDecoder::ForThisThread().Decode(data, c.rows(interlaced)).complete);
        for (int y = 0; y < 31; ++y)
          ASSERT_EQ(std::vector<uint8_t>(c.row(y), c.row(y) + 97),
                    std::vector<uint8_t>(im->indices.begin() + y * 97, im->indices.begin() + (y + 1) * 97))
              << "row " << y;
      }
    }
  }
}

// ---- Damaged and unusual streams, generated ----

// A code stream drawn at random around what a decoder expects: mostly literals and
// entries already defined, now and then the entry being defined, a code past it, a clear
// or an end code; cut short, run long, split into sub-blocks of any size, with or without
// its terminator. Seeded: a failure names its case.
struct RandomImage {
  int width = 1, height = 1;
  bool interlaced = false;
  DataEnd end = DataEnd::Cut;
  std::vector<uint8_t> data;
  std::string what;
};

RandomImage DrawImage(std::mt19937& rng) {
  auto chance = [&](int percent) { return int(rng() % 100) < percent; };
  auto pick = [&](int lo, int hi) { return lo + int(rng() % uint32_t(hi - lo + 1)); };
  RandomImage im;
  const bool big = chance(10);
  im.width = big ? pick(100, 300) : pick(1, 24);
  im.height = big ? pick(20, 60) : pick(1, 12);
  im.interlaced = chance(40);
  im.end = chance(30) ? DataEnd::Terminator : DataEnd::Cut;
  const int minSize = chance(10) ? pick(0, 1) : pick(2, 8);
  Codes codes(minSize);
  const int clearCode = codes.clearCode();
  const int pixels = im.width * im.height;
  const int count = chance(20) ? pick(0, pixels / 2) : pick(pixels / 3 + 1, pixels + 40);
  const int garbage = pick(0, 4), clears = pick(0, 3), ends = pick(0, 2);
  bool afterClear = true;
  if (chance(70)) codes.clear();
  for (int i = 0; i < count; ++i) {
    const int defined = codes.nextEntry() - 1;  // entries above the end code up to this one
    const int r = pick(0, 999);
    if (r < 4 * garbage) {
      codes.code(pick(std::min(codes.nextEntry() + 1, 4095), 4095));  // past the next entry
    } else if (r < 4 * garbage + 3 * clears) {
      codes.clear();
      afterClear = true;
      continue;
    } else if (r < 4 * garbage + 3 * clears + ends) {
      codes.end();
    } else if (r < 100 && !afterClear) {
      codes.code(std::min(codes.nextEntry(), 4095));  // the entry this very code defines
    } else if (r < 450 && defined > clearCode + 1) {
      codes.code(pick(std::max(clearCode + 2, defined - 40), defined));  // a recent, long string
    } else {
      codes.code(pick(0, clearCode - 1));
    }
    afterClear = false;
  }
  if (chance(60)) codes.end();
  const size_t subBlock = size_t(chance(50) ? 255 : pick(1, 40));
  im.data = codes.data(subBlock, chance(85));
  if (chance(15)) im.data.resize(size_t(pick(0, int(im.data.size()))));  // cut anywhere
  if (chance(15)) {
    // More after the image: blocks, a block that claims too much, the trailer, junk.
    const int more = pick(0, 3);
    if (more == 0) im.data.insert(im.data.end(), {3, 1, 2, 3, 0});
    if (more == 1) im.data.insert(im.data.end(), {200, 1, 2});
    if (more == 2) im.data.push_back(0x3B);
    if (more == 3) im.data.insert(im.data.end(), {0x21, 0xF9, 4, 0, 0, 0, 0, 0});
  }
  std::ostringstream what;
  what << im.width << "x" << im.height << (im.interlaced ? " interlaced" : "") << ", minimum code size " << minSize
       << ", " << count << " codes, " << im.data.size() << " bytes"
       << (im.end == DataEnd::Terminator ? ", its end a terminator" : "");
  im.what = what.str();
  return im;
}

TEST(GifLzw, RandomStreamsAgreeWithGiflib) {
  std::mt19937 rng(20221);
  for (int i = 0; i < 6000; ++i) {
    const RandomImage im = DrawImage(rng);
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << im.what);
    ExpectSameAsGiflib(im.data, im.width, im.height, im.interlaced, im.end);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
