// The LZW decoder against giflib: every stream here is decoded by both, and they must
// agree on how many rows the data gives (in the order it sends them), on every index of
// those rows, and on whether the image is complete.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "../gdi/gdi_test_util.h"
#include "host/picture/gif_lzw.h"
#include "support/giflib_writer.h"
#include "support/lzw_oracle.h"
#include "support/shared_dir.h"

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

using Canvas = test_support::GuardedRows;

void ExpectSameAsGiflib(const std::vector<uint8_t>& data, int width, int height, bool interlaced,
                        DataEnd end = DataEnd::Cut) {
  EXPECT_EQ(test_support::DecodeDifference(data, width, height, interlaced, end), "");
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

// ---- Streams built code by code ----

// The rows a decode gives, as text ("0123"), each row sent in full; "-" for a row not
// sent.
std::vector<std::string> Rows(const std::vector<uint8_t>& data, int width, int height, bool interlaced = false,
                              DataEnd end = DataEnd::Cut) {
  Canvas c(width, height);
  const LzwOutcome o = GifLzwDecoder::ForThisThread().Decode(data, c.rows(interlaced), end);
  std::vector<std::string> rows;
  for (int y = 0; y < height; ++y) {
    std::string r;
    for (int x = 0; x < width; ++x) r += char(c.row(y)[x] < 10 ? '0' + c.row(y)[x] : 'a' + c.row(y)[x] - 10);
    rows.push_back(host::picture::RowOrder(height, interlaced, y) < o.rowsSent ? r : "-");
  }
  return rows;
}

// After a clear, `codes` + 1 literals (a pixel each, cycling through the first few
// indices): each literal after the first defines an entry, so that 4096 - 2 - 2^size of
// them fill the table.
Codes Literals(int minCodeSize, int codes) {
  Codes c(minCodeSize);
  c.clear();
  for (int i = 0; i <= codes; ++i) c.code(i % std::min(c.clearCode(), 5));
  return c;
}

struct TableCase {
  std::string what;
  std::vector<uint8_t> data;
  int width, height;
  bool interlaced = false;
  DataEnd end = DataEnd::Cut;
  int rowsSent = -1;  // -1: as giflib says, not stated here
  bool complete = false;
};

std::vector<TableCase> Table() {
  std::vector<TableCase> t;
  // Every minimum code size, with codes that give a row of 8: a literal a, a literal b
  // (b = a at size 0, where 0 is the only index), the entry "a b", the entry the code
  // itself defines ("a b" and its first index again), b: a b ab aba b.
  for (int size = 0; size <= 8; ++size) {
    Codes c(size);
    const int a = 0, b = size == 0 ? 0 : 1, first = c.endCode() + 1;
    c.clear().codes({a, b, first, first + 2, b}).end();
    t.push_back({"minimum code size " + std::to_string(size), c.data(), 8, 1, false, DataEnd::Cut, 1, true});
  }
  t.push_back({"no clear code before the first", Codes(8).codes({5, 6, 258, 7}).end().data(), 5, 1, false,
               DataEnd::Cut, 1, true});
  t.push_back({"clears mid-row, twice in a row and before the end", Codes(2).clear().codes({1, 2}).clear().clear()
               .codes({3, 6, 1}).clear().end().data(), 6, 1, false, DataEnd::Cut, 1, true});
  // 3838 literals after the first fill entries 258..4095 (the width reaches 12 bits at
  // 2048); entries 4095 and 2000 are two indices each.
  t.push_back({"a full table, no clear after it: codes go on at 12 bits (deferred clear)",
               Literals(8, 3838).codes({4095, 7, 2000}).end().data(), 3839 + 5, 1, false, DataEnd::Cut, 1, true});
  t.push_back({"a full table, then a clear", Literals(8, 3838).clear().codes({7, 258, 259}).end().data(), 3839 + 6, 1,
               false, DataEnd::Cut, 1, true});
  t.push_back({"a clear as the last entry is made", Literals(8, 3837).clear().codes({9, 258}).end().data(), 3838 + 3, 1,
               false, DataEnd::Cut, 1, true});
  t.push_back({"a full table at minimum code size 2", Literals(2, 4090).codes({4095, 3, 6}).end().data(), 4091 + 5, 1,
               false, DataEnd::Cut, 1, true});
  t.push_back({"a full table at minimum code size 0", Literals(0, 4093).codes({4095, 0}).end().data(), 4094 + 3, 1,
               false, DataEnd::Cut, 1, true});
  t.push_back({"a code past the next entry reads as the last string and index 2",
               Codes(8).clear().codes({1, 300, 3}).end().data(), 4, 1, false, DataEnd::Cut, 1, true});
  t.push_back({"the entry such a code made, and the code itself as a prefix",
               Codes(8).clear().codes({1, 300, 3, 258, 259, 300}).end().data(), 16, 1});
  t.push_back({"a code past the next entry right after a clear", Codes(8).clear().codes({1, 1}).clear()
               .codes({300, 1}).end().data(), 2, 2, false, DataEnd::Cut, 1});
  // 259 comes before it is defined, so 258 is "1 2" and 259 is made with itself as
  // its prefix: a string without end, which giflib stops tracing at 4095 indices.
  t.push_back({"a code that names itself as its prefix", Codes(8).clear().codes({1, 259, 258, 259}).end().data(), 8, 1,
               false, DataEnd::Cut, 0});
  t.push_back({"the end code before the last pixel", Codes(8).clear().codes({1, 2, 3, 4, 5}).end().codes({6, 7})
               .data(), 3, 3, false, DataEnd::Cut, 1});
  t.push_back({"the data ends mid-row", Codes(8).clear().codes({1, 2, 3, 4}).data(255, false), 3, 2, false,
               DataEnd::Cut, 1});
  t.push_back({"the data ends on the last pixel, no terminator", Codes(8).clear().codes({1, 2, 3, 4}).data(255, false),
               2, 2, false, DataEnd::Cut, 1});
  t.push_back({"the same, the end of the span counting as the terminator",
               Codes(8).clear().codes({1, 2, 3, 4}).data(255, false), 2, 2, false, DataEnd::Terminator, 2, true});
  t.push_back({"the terminator in the second row", Codes(8).clear().codes({1, 2, 3, 4}).data(2), 4, 2, false,
               DataEnd::Cut, 1});
  {
    auto d = Codes(8).clear().codes({1, 2, 3, 4, 5, 6}).end().data(3);
    d[1 + 4 * 2] = 40;  // the third sub-block claims 40 bytes
    t.push_back({"a sub-block that claims more than there is", d, 3, 2, false, DataEnd::Cut, 1});
    t.push_back({"the same at the end of a span", d, 3, 2, false, DataEnd::Terminator, 1});
  }
  {
    auto d = Codes(8).clear().codes({1, 2, 3, 4, 5, 6}).data(3, false);
    d[1 + 4 * 2] = 3;  // the last sub-block claims one byte more than there is
    t.push_back({"a last sub-block one byte short", d, 3, 2, false, DataEnd::Terminator, 1});
  }
  {
    auto d = Codes(8).clear().codes({1, 2, 3, 4, 5, 6, 7, 8}).end().data(4);
    d[1 + 5 * 2] = 40;  // after the last pixel (4 codes of 9 bits fill the first 5 bytes)
    t.push_back({"after the last pixel, a sub-block that claims more than there is", d, 2, 2, false, DataEnd::Cut, 1});
  }
  t.push_back({"data after the last pixel", Codes(8).clear().codes({1, 2, 3, 4, 5, 6, 300, 0}).end().data(2), 2, 2,
               false, DataEnd::Cut, 2, true});
  t.push_back({"a string that runs past the last pixel", Codes(8).clear().codes({1, 1, 258, 259}).end().data(), 5, 1,
               false, DataEnd::Cut, 1, true});
  t.push_back({"no sub-blocks at all", {8, 0}, 2, 2, false, DataEnd::Cut, 0});
  t.push_back({"a minimum code size of 9", Codes(8).clear().codes({1, 2}).end().data(), 2, 1});
  t.back().data[0] = 9;
  t.back().rowsSent = 0;
  t.push_back({"nothing but the minimum code size", {8}, 2, 1, false, DataEnd::Terminator, 0});
  // Interlaced heights 1 to 9, complete and broken off in each row in turn.
  for (int h = 1; h <= 9; ++h) {
    Codes c(4);
    c.clear();
    for (int i = 0; i < 3 * h; ++i) c.code(i % 11);
    t.push_back({"interlaced, " + std::to_string(h) + " rows", c.end().data(), 3, h, true, DataEnd::Cut, h, true});
    for (int broken = 0; broken < h; ++broken) {
      Codes b(4);
      b.clear();
      for (int i = 0; i < 3 * broken + 1; ++i) b.code(i % 11);
      t.push_back({"interlaced, " + std::to_string(h) + " rows, broken in row " + std::to_string(broken) + " sent",
                   b.end().data(), 3, h, true, DataEnd::Cut, broken});
    }
  }
  return t;
}

TEST(GifLzw, TableOfStreamsAgreesWithGiflib) {
  for (const TableCase& c : Table()) {
    SCOPED_TRACE(c.what);
    ExpectSameAsGiflib(c.data, c.width, c.height, c.interlaced, c.end);
    Canvas canvas(c.width, c.height);
    const LzwOutcome o = GifLzwDecoder::ForThisThread().Decode(c.data, canvas.rows(c.interlaced), c.end);
    if (c.rowsSent >= 0) {
      EXPECT_EQ(o.rowsSent, c.rowsSent);
    }
    if (c.complete) {
      EXPECT_TRUE(o.complete);
    }
  }
}

// What some of those streams give, spelled out.
TEST(GifLzw, WhatDamagedStreamsGive) {
  EXPECT_EQ(Rows(Codes(8).clear().codes({1, 300, 3}).end().data(), 4, 1), std::vector<std::string>{"1123"})
      << "a code past the next entry: the last string, then index 2";
  EXPECT_EQ(Rows(Codes(8).clear().codes({1, 2, 3, 4, 5}).end().data(), 3, 3),
            (std::vector<std::string>{"123", "-", "-"}));
  EXPECT_EQ(Rows(Codes(8).clear().codes({1, 2, 3, 4}).data(255, false), 2, 2),
            (std::vector<std::string>{"12", "-"}))
      << "without its terminator, the last row does not count";
  EXPECT_EQ(Rows(Codes(8).clear().codes({1, 2, 3, 4}).data(255, false), 2, 2, false, DataEnd::Terminator),
            (std::vector<std::string>{"12", "34"}));
  EXPECT_EQ(Rows(Codes(4).clear().codes({1, 2, 3, 4, 5}).end().data(), 1, 9, true),
            (std::vector<std::string>{"1", "-", "4", "-", "3", "-", "5", "-", "2"}))
      << "interlaced: rows 0, 8, 4, 2 and 6 sent, broken off in row 1";
  EXPECT_EQ(Literals(8, 3837).nextEntry(), 4095) << "the fixture: one entry left";
  EXPECT_EQ(Literals(8, 3838).nextEntry(), 4096) << "the fixture: a full table";
  EXPECT_EQ(Literals(2, 4090).nextEntry(), 4096);
  EXPECT_EQ(Literals(0, 4093).nextEntry(), 4096);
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
    if (HasFailure()) return;
  }
}

// A destination that holds only the top rows gets those rows, and nothing below them;
// the verdict is the whole image's.
TEST(GifLzw, RowsBeyondTheDestinationAreDecodedAndDropped) {
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i) {
    const RandomImage im = DrawImage(rng);
    const int held = int(rng() % uint32_t(im.height + 1));
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << im.what << ", " << held << " rows held");
    Canvas all(im.width, im.height), top(im.width, held);
    const LzwOutcome whole = GifLzwDecoder::ForThisThread().Decode(im.data, all.rows(im.interlaced), im.end);
    IndexRows rows = top.rows(im.interlaced);
    rows.height = im.height;
    rows.rowsHeld = held;
    const LzwOutcome part = GifLzwDecoder::ForThisThread().Decode(im.data, rows, im.end);
    EXPECT_EQ(part.rowsSent, whole.rowsSent);
    EXPECT_EQ(part.complete, whole.complete);
    EXPECT_EQ(top.strayWrite(), "");
    for (int y = 0; y < held; ++y)
      if (host::picture::RowOrder(im.height, im.interlaced, y) < whole.rowsSent) {
        ASSERT_EQ(std::vector<uint8_t>(top.row(y), top.row(y) + im.width),
                  std::vector<uint8_t>(all.row(y), all.row(y) + im.width)) << "row " << y;
      }
  }
}

// ---- Real files ----

// Every image of a stream as its blocks lie, the data from its minimum code size byte to
// its terminator (or the stream's end); up to anything that is not a block.
struct ImageData {
  int width, height;
  bool interlaced;
  std::vector<uint8_t> data;
};

std::vector<ImageData> Images(const std::vector<uint8_t>& b) {
  std::vector<ImageData> images;
  if (b.size() < 13) return images;
  size_t at = 13 + ((b[10] & 0x80) ? 3 * (size_t(2) << (b[10] & 7)) : 0);
  auto skipSubBlocks = [&] {
    while (at < b.size()) {
      const size_t n = b[at++];
      if (n == 0) break;
      at += n;
    }
    at = std::min(at, b.size());
  };
  while (at < b.size()) {
    const uint8_t introducer = b[at++];
    if (introducer == 0x21) {
      ++at;
      skipSubBlocks();
      continue;
    }
    if (introducer != 0x2C || at + 9 >= b.size()) break;
    const int width = b[at + 4] | b[at + 5] << 8, height = b[at + 6] | b[at + 7] << 8;
    const uint8_t packed = b[at + 8];
    at += 9 + ((packed & 0x80) ? 3 * (size_t(2) << (packed & 7)) : 0);
    if (at >= b.size()) break;
    const size_t start = at++;
    skipSubBlocks();
    images.push_back({width, height, (packed & 0x40) != 0, {b.begin() + long(start), b.begin() + long(at)}});
  }
  return images;
}

std::vector<std::filesystem::path> CorpusAndKeptFindings() {
  std::vector<std::filesystem::path> files;
  for (const std::string& dir : {test_support::SharedDir() + "/corpus", std::string(UMBREX_SOURCE_DIR "/fuzz/regressions")}) {
    if (!std::filesystem::exists(dir)) continue;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
      if (e.path().extension() == ".gif") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Every image of every corpus file and kept fuzz finding, decoded by both.
TEST(GifLzw, CorpusAndKeptFindingsAgreeWithGiflib) {
  const auto files = CorpusAndKeptFindings();
  if (!std::filesystem::exists(test_support::SharedDir() + "/corpus"))
    std::printf("no corpus at %s: the kept findings only\n", test_support::SharedDir().c_str());
  int images = 0;
  for (const auto& path : files) {
    const auto bytes = ReadFile(path);
    int k = 0;
    for (const ImageData& im : Images(bytes)) {
      ++k;
      // The images of tens of megapixels that a few bytes can declare.
      if (im.width == 0 || im.height == 0 || int64_t(im.width) * im.height > (int64_t{1} << 22)) continue;
      SCOPED_TRACE(testing::Message() << path.filename() << ", image " << k << ", " << im.width << "x" << im.height);
      ExpectSameAsGiflib(im.data, im.width, im.height, im.interlaced);
      if (HasFailure()) return;
      ++images;
    }
  }
  EXPECT_GT(images, 10);
}

// The picture loader reads the blocks before the first image itself: it must make a
// picture of exactly the files giflib does (whole, or with the rows decoded before a
// fault), with the same rows.
class GifLzwPictures : public gdi_test::GdiTest {
 protected:
  static void ExpectPictureAsGiflib(const std::vector<uint8_t>& bytes) {
    EXPECT_EQ(test_support::PictureDifference(bytes), "");
  }
};

TEST_F(GifLzwPictures, BlocksBeforeTheFirstImage) {
  auto image = [] { return Codes(8).clear().codes({1, 2, 3, 4}).end().data(); };
  auto stream = [&](std::vector<uint8_t> before, std::vector<uint8_t> data, bool table = true) {
    std::vector<uint8_t> s = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 2, 0, uint8_t(table ? 0x81 : 0), 1, 0};
    if (table) s.insert(s.end(), {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
    s.insert(s.end(), before.begin(), before.end());
    s.insert(s.end(), {0x2C, 1, 0, 0, 0, 2, 0, 2, 0, 0});
    s.insert(s.end(), data.begin(), data.end());
    s.push_back(0x3B);
    return s;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"plain", stream({}, image())},
      {"no colour table: grey", stream({}, image(), false)},
      {"a control extension with a transparent index", stream({0x21, 0xF9, 4, 1, 0, 0, 2, 0}, image())},
      {"its flag off", stream({0x21, 0xF9, 4, 0, 0, 0, 2, 0}, image())},
      {"a control block of 3 bytes", stream({0x21, 0xF9, 3, 1, 0, 0, 0}, image())},
      {"the index in a second sub-block", stream({0x21, 0xF9, 1, 1, 4, 1, 0, 0, 2, 0}, image())},
      {"two control extensions, the last one counts", stream({0x21, 0xF9, 4, 1, 0, 0, 2, 0, 0x21, 0xF9, 4, 1, 0, 0, 3, 0}, image())},
      {"an empty extension", stream({0x21, 0xFE, 0}, image())},
      {"an extension cut short", stream({0x21, 0xFE, 9, 1}, {})},
      {"a stray terminator before the image", stream({0}, image())},
      {"the trailer before the image", stream({0x3B}, image())},
      {"the minimum code size missing", stream({}, {})},
      {"a minimum code size of 9", stream({}, {9, 2, 0, 0, 0})},
      {"no terminator after the last pixel", stream({}, Codes(8).clear().codes({1, 2, 3, 4}).end().data(255, false))},
      {"broken in the second row", stream({}, Codes(8).clear().codes({1, 2, 300}).end().data())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectPictureAsGiflib(c.bytes);
  }
  // A screen of zero width: the image widens it.
  auto zero = stream({}, image());
  zero[6] = 0;
  ExpectPictureAsGiflib(zero);
}

TEST_F(GifLzwPictures, CorpusAndKeptFindingsAsGiflibSeesThem) {
  for (const auto& path : CorpusAndKeptFindings()) {
    SCOPED_TRACE(path.filename());
    ExpectPictureAsGiflib(ReadFile(path));
    if (HasFailure()) return;
  }
}

}  // namespace
