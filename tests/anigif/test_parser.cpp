// The GIF stream parser over streams built in the test.
#include "anigif_fixture.h"

namespace anigif_test {
namespace {


struct ParseCase {
  const char* what;
  std::vector<uint8_t> stream;
  int frames;
};

TEST(ParseGif, SignaturesAndRejections) {
  auto three = [](const char* sig) { return GifBuilder().header(sig, 4, 4, 1).solid(0, 0, 2, 2, 1).trailer().bytes; };
  auto noTable = GifBuilder().header("GIF89a", 4, 4, 0).solid(0, 0, 2, 2, 1, /*localBits=*/1).solid(0, 0, 2, 2, 1).trailer().bytes;
  const ParseCase cases[] = {
      {"GIF89a", three("GIF89a"), 1},
      {"gif89a", three("gif89a"), 1},
      {"GiF87A", three("GiF87A"), 1},
      {"GIF90a", three("GIF90a"), 0},
      {"shorter than 6 bytes", {'G', 'I', 'F', '8', '9'}, 0},
      {"ends inside the screen descriptor", {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4}, 0},
      {"second image without any table", noTable, 0},
      {"no trailer", GifBuilder().header("GIF89a", 4, 4, 1).solid(0, 0, 2, 2, 1).bytes, 1},
  };
  for (const auto& c : cases) {
    Host h;
    EXPECT_EQ(h.parse(c.stream), c.frames) << c.what;
  }
}

TEST(ParseGif, EveryCutOfAStreamKeepsTheCompleteFramesBeforeIt) {
  GifBuilder b;
  b.header("GIF89a", 8, 8, 2).loops(3).gce(1, 5).solid(0, 0, 4, 4, 1).comment("hi").gce(2, 7, 3).solid(2, 2, 4, 4, 2, 2)
      .solid(4, 4, 4, 4, 3).trailer();
  const auto& full = b.bytes;
  // Each image has one data sub-block: where its length byte stands and what it says.
  struct Data { size_t lengthAt, length; };
  std::vector<Data> data;
  Host whole;
  ASSERT_EQ(whole.parse(full), 3);
  for (int k = 1; k <= 3; ++k) {
    const auto& span = Inside(whole.gif).imageSpans(k);
    const size_t terminator = size_t(span.start + span.length - 1);
    // The sub-block is [lengthAt] n bytes [terminator]; find lengthAt from the end.
    size_t lengthAt = 0;
    for (size_t p = size_t(span.start) + 10; p < terminator; ++p)
      if (p + full[p - 1] + 1 == terminator) { lengthAt = p; break; }
    ASSERT_NE(lengthAt, 0u);
    data.push_back({lengthAt, full[lengthAt - 1]});
  }
  for (size_t n = 0; n <= full.size(); ++n) {
    Host h;
    std::vector<uint8_t> cut(full.begin(), full.begin() + long(n));
    // An image counts once its code-size byte is in, unless the cut falls inside its
    // data, where the length byte claims more than is left. The global table must be
    // followed by at least one byte.
    int want = 0;
    for (const Data& d : data)
      if (n + 1 >= d.lengthAt && !(n >= d.lengthAt && n < d.lengthAt + d.length)) ++want;
      else break;
    if (n <= 13 + 12) want = 0;
    EXPECT_EQ(h.parse(cut), want) << "cut at " << n;
  }
}

TEST(ParseGif, FrameRecords) {
  GifBuilder b;
  b.header("GIF89a", 300, 300, 1)
      .gce(3, 7, 1).solid(10, 20, 100, 50, 1)   // disposal 3 on frame 1 becomes 0
      .gce(3, 0).solid(0, 0, 2, 2, 1)            // on frame 2 it stays 3
      .gce(6, 1).solid(0, 0, 2, 2, 1)            // 4..7 become 0
      .solid(0, 0, 3, 1, 1, /*localBits=*/4)     // no extension: blank record, local table 1
      .gce(2, 0).comment("between").solid(1, 1, 2, 2, 1, 1)  // the extension still applies
      .trailer();
  Host h;
  ASSERT_EQ(h.parse(b.bytes), 5);
  auto& g = *h.gif;
  EXPECT_EQ(Inside(g).frames(1).disposal, 0);
  EXPECT_EQ(Inside(g).frames(1).delay, 70);
  EXPECT_EQ(Inside(g).frames(1).transparentFlag, 1);
  EXPECT_EQ(Inside(g).frames(1).transparentIndex, 1);
  EXPECT_EQ(Inside(g).frames(2).disposal, 3);
  EXPECT_EQ(Inside(g).frames(2).transparentIndex, 0) << "the index byte counts only with the flag";
  EXPECT_EQ(Inside(g).frames(3).disposal, 0);
  EXPECT_EQ(Inside(g).frames(4).delay, 0);
  EXPECT_EQ(Inside(g).frames(4).offset, Inside(g).imageSpans(4).start) << "no extension: offset is the image itself";
  EXPECT_EQ(Inside(g).frames(4).colorTable, 1);
  EXPECT_EQ(Inside(g).frames(5).colorTable, 2);
  EXPECT_EQ(Inside(g).frames(5).disposal, 2);
  EXPECT_EQ(Inside(g).colorTableCount, 2);
  EXPECT_EQ(Inside(g).colorTables[0][256], 2u);
  EXPECT_EQ(Inside(g).colorTables[1][256], 16u);
  EXPECT_EQ(Inside(g).colorTables[1][15], 0x0F0F0Fu);
  EXPECT_EQ(Inside(g).colorTables[1][16], 0u);
  EXPECT_EQ(Inside(g).screenWidth, 110) << "the frames decide, not the header";
  EXPECT_EQ(Inside(g).screenHeight, 70);
  EXPECT_EQ(Inside(g).gifBytes(Inside(g).frames(1).offset), 0x21);
  EXPECT_EQ(Inside(g).gifBytes(Inside(g).imageSpans(1).start), 0x2C);
  EXPECT_EQ(Inside(g).gifBytes(Inside(g).imageSpans(1).start + Inside(g).imageSpans(1).length - 1), 0x00);
}

TEST(ParseGif, LoopCountsAndStrayBytes) {
  struct Case { const char* what; GifBuilder b; int32_t loops; int frames; } cases[] = {
      {"lower-case identifier, 0", GifBuilder().header("GIF89a", 2, 2, 1).loops(0, "netscape2.0").solid(0, 0, 2, 2, 1), 0, 1},
      {"five loops", GifBuilder().header("GIF89a", 2, 2, 1).loops(5).solid(0, 0, 2, 2, 1), 5, 1},
      {"a later block replaces", GifBuilder().header("GIF89a", 2, 2, 1).loops(5).loops(9).solid(0, 0, 2, 2, 1), 9, 1},
      {"other identifier skipped", GifBuilder().header("GIF89a", 2, 2, 1).loops(5, "XMP DataXMP").solid(0, 0, 2, 2, 1), 0, 1},
      {"stray 0x00 skipped", GifBuilder().header("GIF89a", 2, 2, 1).raw({0}).solid(0, 0, 2, 2, 1).solid(0, 0, 2, 2, 1), 0, 2},
      {"stray 0x42 ends", GifBuilder().header("GIF89a", 2, 2, 1).solid(0, 0, 2, 2, 1).raw({0x42}).solid(0, 0, 2, 2, 1), 0, 1},
  };
  for (auto& c : cases) {
    Host h;
    EXPECT_EQ(h.parse(c.b.trailer().bytes), c.frames) << c.what;
    EXPECT_EQ(h.gif->Loops(), c.loops) << c.what;
  }
}

// A data sub-block whose length byte claims more than the stream holds: the image is not
// stored, so no span ever leaves gifBytes.
TEST(ParseGif, ASpanPastTheEndIsNotStored) {
  auto b = GifBuilder().header("GIF89a", 2, 2, 1).solid(0, 0, 2, 2, 1).bytes;
  b.insert(b.end(), {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 8, 200, 1, 2, 3});
  Host h;
  EXPECT_EQ(h.parse(b), 1);
}

// A byte of LZW data makes at most 4,096 pixels: an image declaring more area than
// 4,096 x (its data bytes + 1) is defective and ends the stream like a cut-off image.
TEST(ParseGif, AnImageLargerThanItsDataCouldFillEndsTheStream) {
  // One data byte after the code size: 4,096 x 2 pixels at most.
  auto withOneDataByte = [](int width, int height) {
    return GifBuilder().header("GIF89a", 2, 2, 1).solid(0, 0, 2, 2, 1)
        .raw({0x2C, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), 0, 2, 1, 0x44, 0})
        .solid(0, 0, 2, 2, 1).trailer().bytes;
  };
  const ParseCase cases[] = {
      {"4,096 x 2 from one byte", withOneDataByte(4096, 2), 3},
      {"4,097 x 2 from one byte", withOneDataByte(4097, 2), 1},
      {"17,430 x 59,145 from seven bytes", ReadFile(UMBREX_SOURCE_DIR "/fuzz/regressions/frame-larger-than-its-data-could-fill.gif"), 0},
  };
  for (const auto& c : cases) {
    Host h;
    EXPECT_EQ(h.parse(c.stream), c.frames) << c.what;
  }
}

TEST(ParseGif, EmptyFramesDoNotEnlargeTheScreen) {
  Host h;
  ASSERT_EQ(h.parse(GifBuilder().header("GIF89a", 2, 2, 1).solid(0, 0, 2, 3, 1).image(17990, 17990, 0, 10, {})
                        .image(17990, 17990, 10, 0, {}).trailer().bytes), 3);
  EXPECT_EQ(Inside(h.gif).screenWidth, 2);
  EXPECT_EQ(Inside(h.gif).screenHeight, 3);
}

}  // namespace
}  // namespace anigif_test
