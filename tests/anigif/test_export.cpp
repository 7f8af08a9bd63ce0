// Picture export: the exact bytes of the encoder, and round trips of exported frames
// through giflib and through a strict LZW reader.
#include <filesystem>
#include <random>
#include <sstream>

#include "anigif/export/gif_encoder.h"
#include "anigif_fixture.h"
#include "support/giflib_reader.h"
#include "support/giflib_writer.h"

namespace anigif_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string Hex(const Bytes& b, size_t from, size_t to) {
  std::ostringstream s;
  for (size_t i = from; i < to && i < b.size(); ++i) s << (i > from ? " " : "") << std::hex << (b[i] >> 4) << (b[i] & 15);
  return s.str();
}

// The image data of an exported stream read as strictly as the format allows: every code
// at the width a decoder tracks, an end code after the last pixel with all its bits
// present, nothing after it but padding, then the terminator and the trailer.
struct StrictRead {
  std::string error;
  Bytes indices;
  int clears = 0;
  std::vector<int> blockLengths;
};

StrictRead Failed(std::string why) {
  StrictRead r;
  r.error = std::move(why);
  return r;
}

StrictRead ReadStrictly(const Bytes& gif) {
  StrictRead r;
  size_t p = 781;
  if (gif.size() > p && gif[p] == 0x21) p += 8;
  if (gif.size() < p + 13 || gif[p] != 0x2C || gif[p + 10] != 8) return Failed("no image descriptor at 781 or 789");
  const size_t pixels = size_t(gif[p + 5] | gif[p + 6] << 8) * size_t(gif[p + 7] | gif[p + 8] << 8);
  p += 11;
  Bytes data;
  while (p < gif.size() && gif[p] != 0) {
    const size_t n = gif[p];
    if (p + 1 + n > gif.size()) return Failed("sub-block past the end");
    r.blockLengths.push_back(int(n));
    data.insert(data.end(), gif.begin() + long(p + 1), gif.begin() + long(p + 1 + n));
    p += 1 + n;
  }
  if (p + 2 != gif.size() || gif[p + 1] != 0x3B) return Failed("terminator and trailer do not end the stream");
  std::vector<int> prefix(4096, -1);
  std::vector<uint8_t> suffix(4096), first(4096);
  for (int i = 0; i < 256; ++i) suffix[size_t(i)] = first[size_t(i)] = uint8_t(i);
  int width = 9, next = 258, prev = -1;
  size_t bit = 0;
  Bytes string;
  for (;;) {
    if (bit + size_t(width) > data.size() * 8) return Failed("the data ends before the end code");
    int code = 0;
    for (int k = 0; k < width; ++k, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1) << k;
    if (code == 256) {
      ++r.clears;
      width = 9;
      next = 258;
      prev = -1;
      continue;
    }
    if (code == 257) break;
    if (code > next || (prev < 0 && code >= 256) || (code == next && prev < 0)) return Failed("code beyond the dictionary");
    if (prev >= 0 && next < 4096) {
      prefix[size_t(next)] = prev;
      first[size_t(next)] = first[size_t(prev)];
      suffix[size_t(next)] = first[size_t(code == next ? prev : code)];
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
    string.clear();
    for (int c = code; c >= 0; c = prefix[size_t(c)]) string.push_back(suffix[size_t(c)]);
    r.indices.insert(r.indices.end(), string.rbegin(), string.rend());
    prev = code;
  }
  if (data.size() * 8 - bit >= 8) return Failed("bytes after the end code");
  if (r.indices.size() != pixels) return Failed("pixel count " + std::to_string(r.indices.size()));
  return r;
}

// What an exported stream must give back: the frame's size, indices and table, and its
// transparent index (-1 for none).
struct Frame {
  int width, height;
  Bytes indices;
  std::vector<uint32_t> colors;
  int transparent = -1;
};

void ExpectRoundTrip(const Bytes& gif, const Frame& want, const std::string& what) {
  SCOPED_TRACE(what);
  auto g = test_support::Slurp(gif);
  ASSERT_TRUE(g) << "giflib cannot read the export";
  ASSERT_EQ(g->ImageCount, 1);
  EXPECT_EQ(g->SWidth, want.width);
  EXPECT_EQ(g->SHeight, want.height);
  ASSERT_TRUE(g->SColorMap);
  ASSERT_EQ(g->SColorMap->ColorCount, 256) << "the table always declares 256 entries";
  for (int i = 0; i < 256; ++i) {
    const GifColorType c = g->SColorMap->Colors[i];
    const uint32_t have = uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
    const uint32_t expect = i < int(want.colors.size()) ? want.colors[size_t(i)] & 0xFFFFFF : 0;
    ASSERT_EQ(have, expect) << "entry " << i;
  }
  const SavedImage& im = g->SavedImages[0];
  ASSERT_EQ(im.ImageDesc.Width * im.ImageDesc.Height, int(want.indices.size()));
  const Bytes raster(im.RasterBits, im.RasterBits + want.indices.size());
  const auto diff = std::mismatch(raster.begin(), raster.end(), want.indices.begin());
  EXPECT_TRUE(diff.first == raster.end()) << "first difference at pixel " << (diff.first - raster.begin());
  GraphicsControlBlock gcb{};
  if (DGifSavedExtensionToGCB(g.get(), 0, &gcb) == GIF_OK) EXPECT_EQ(gcb.TransparentColor, want.transparent);
  else EXPECT_EQ(want.transparent, -1);
  const StrictRead strict = ReadStrictly(gif);
  ASSERT_EQ(strict.error, "");
  EXPECT_TRUE(strict.indices == want.indices) << "the strict reader reads other indices";
}

// A running control with every frame decoded.
struct Loaded : Host {
  explicit Loaded(const Bytes& stream, bool mustLoad = true) : Host(64, 48) {
    gif->DelayAnimation(0);
    const int32_t n = load(stream);
    if (mustLoad) {
      EXPECT_GT(n, 0);
    }
  }
  // Frame k as AnimatedGIF exports it once it is on show; none when nothing is.
  Bytes exported(int32_t k) {
    if (gif->CurrentFrame() == 0) return {};
    if (gif->CurrentFrame() > k || gif->Action() == 1) gif->Action(0);  // stopped on frame 1
    for (int32_t i = 1; i < k && gif->CurrentFrame() < k; ++i) gif->Action(3);  // a frame on, paused
    EXPECT_EQ(gif->CurrentFrame(), k);
    auto p = gif->AnimatedGIF();
    return p ? p->bytes() : Bytes{};
  }
};

// One frame in a GIF of its own, written by giflib's encoder.
Bytes OneFrame(int w, int h, const Bytes& indices, std::vector<uint32_t> colors) {
  test_support::GifImage im;
  im.width = w;
  im.height = h;
  im.indices = indices;
  return test_support::WriteGif(w, h, colors, {im});
}

std::vector<uint32_t> Grey256() {
  std::vector<uint32_t> c(256);
  for (uint32_t i = 0; i < 256; ++i) c[i] = i * 0x010101u ^ 0x3C0000u;
  return c;
}

TEST(Export, ExampleStreamsByteForByte) {
  // 1 x 1, index 0, table black and white: codes 256, 0, 257 in 9 bits, one 4-byte block.
  Bytes one(799, 0);
  const Bytes head1 = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 1, 0, 1, 0, 0x87, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF};
  const Bytes tail1 = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 8, 4, 0, 1, 4, 4, 0, 0x3B};
  std::copy(head1.begin(), head1.end(), one.begin());
  std::copy(tail1.begin(), tail1.end(), one.begin() + 781);
  Loaded a(GifBuilder().header("GIF89a", 1, 1, 1, {0x000000, 0xFFFFFF}).image(0, 0, 1, 1, {0}).trailer().bytes);
  const Bytes haveOne = a.exported(1);
  EXPECT_EQ(haveOne.size(), 799u);
  EXPECT_TRUE(haveOne == one) << "have " << Hex(haveOne, 781, 799) << "\nwant " << Hex(one, 781, 799);

  // 2 x 2, indices 0 1 / 1 0, colours 10 20 30 and white, transparent index 1.
  Bytes two(810, 0);
  const Bytes head2 = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 2, 0, 2, 0, 0x87, 0, 0, 0x10, 0x20, 0x30, 0xFF, 0xFF, 0xFF};
  const Bytes tail2 = {0x21, 0xF9, 4, 1, 0, 0, 1, 0, 0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 8,
                       7, 0, 1, 4, 8, 0, 0x20, 0x20, 0, 0x3B};
  std::copy(head2.begin(), head2.end(), two.begin());
  std::copy(tail2.begin(), tail2.end(), two.begin() + 781);
  Loaded b(GifBuilder().header("GIF89a", 2, 2, 1, {0x102030, 0xFFFFFF}).gce(0, 0, 1).image(0, 0, 2, 2, {0, 1, 1, 0})
               .trailer().bytes);
  const Bytes haveTwo = b.exported(1);
  EXPECT_EQ(haveTwo.size(), 810u);
  EXPECT_TRUE(haveTwo == two) << "have " << Hex(haveTwo, 781, 810) << "\nwant " << Hex(two, 781, 810);
  // The getter exports the frame on show the same way.
  const auto picture = b.gif->AnimatedGIF();
  ASSERT_TRUE(picture);
  EXPECT_TRUE(picture->bytes() == two);
  EXPECT_EQ(picture->widthPx(), 2);
}

TEST(Export, RoundTrips) {
  std::mt19937 rng(1313);
  Bytes random(200 * 200);
  for (auto& v : random) v = uint8_t(rng());
  {
    // Random indices fill the dictionary again and again: clear codes, a stream larger
    // than the first buffer, and full sub-blocks.
    Loaded l(OneFrame(200, 200, random, Grey256()));
    const Bytes gif = l.exported(1);
    ExpectRoundTrip(gif, {200, 200, random, Grey256()}, "200 x 200 random");
    EXPECT_GT(gif.size(), 200u * 200u + 801u) << "the output buffer had to grow";
    const StrictRead s = ReadStrictly(gif);
    EXPECT_GT(s.clears, 1);
    ASSERT_FALSE(s.blockLengths.empty());
    EXPECT_EQ(std::count(s.blockLengths.begin(), s.blockLengths.end() - 1, 254), long(s.blockLengths.size() - 1));
  }
  {
    Loaded l(OneFrame(1000, 1000, Bytes(1000 * 1000, 7), Grey256()));
    const Bytes gif = l.exported(1);
    ExpectRoundTrip(gif, {1000, 1000, Bytes(1000 * 1000, 7), Grey256()}, "1000 x 1000 of one index");
    EXPECT_EQ(ReadStrictly(gif).clears, 1) << "fewer than 4096 codes: no second clear code";
  }
  {
    const std::vector<uint32_t> four = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
    const Bytes idx = {0, 1, 2, 3, 3, 2, 1, 0};
    Loaded l(OneFrame(4, 2, idx, four));
    const Bytes gif = l.exported(1);
    ExpectRoundTrip(gif, {4, 2, idx, four}, "4-entry table");
    EXPECT_EQ(gif[10], 0x87);
    EXPECT_EQ(std::count(gif.begin() + 25, gif.begin() + 781, 0), 756);
  }
}

// 8445 indices whose neighbouring pairs never repeat (the start of a sequence that holds
// every pair of byte values once), so every pixel is a code of its own: the code width
// grows just as the end code is due, and the end code written one bit narrower would end
// exactly on a byte boundary, leaving a reader one bit short.
TEST(Export, EndCodeTakesTheWidthADecoderExpects) {
  Bytes pairs;
  for (int a = 0; a < 256 && pairs.size() < 8445; ++a) {
    pairs.push_back(uint8_t(a));
    for (int b = a + 1; b < 256; ++b) {
      pairs.push_back(uint8_t(a));
      pairs.push_back(uint8_t(b));
    }
  }
  pairs.resize(8445);
  const auto colors = Grey256();
  const Bytes gif = anigif::EncodeGifStream({pairs.data(), 563, 563, 15}, colors.data(), 256, -1);
  ExpectRoundTrip(gif, {563, 15, pairs, colors}, "pairs that never repeat");
}

TEST(Export, FramesOfTheStripAsTheyStand) {
  // Frame 2 is shorter than frame 1: its band is the top rows of the strip, beside frame 1.
  const std::vector<uint32_t> colors = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  const Bytes f1 = {1, 1, 1, 2, 2, 2, 3, 3, 3};
  const Bytes f2 = {0, 1, 2, 3, 1, 1, 2, 2};
  const auto stream = GifBuilder().header("GIF89a", 4, 3, 2, colors)
                          .gce(1, 10).image(0, 0, 3, 3, f1)
                          .gce(1, 10, 0).image(0, 1, 4, 2, f2).trailer().bytes;
  Loaded l(stream);
  ExpectRoundTrip(l.exported(2), {4, 2, f2, colors, 0}, "frame of two rows beside one of three");

  // After SetPalette the export carries the new colours; a top byte set on an entry
  // leaves red alone.
  const anigif::Array1<uint32_t> fresh(1, {0xFF102030, 0x405060, 0x708090, 0xA0B0C0});
  ASSERT_TRUE(l.gif->SetPalette(0, fresh));
  ExpectRoundTrip(l.exported(1), {3, 3, f1, fresh.raw()}, "after SetPalette");

  // Mirrored left to right and top to bottom, as the strip is.
  l.gif->Mirrored(3);
  const Bytes f2Flipped = {2, 2, 1, 1, 3, 2, 1, 0};
  const Bytes f1Flipped = {3, 3, 3, 2, 2, 2, 1, 1, 1};
  ExpectRoundTrip(l.exported(1), {3, 3, f1Flipped, fresh.raw()}, "mirrored");
  ExpectRoundTrip(l.exported(2), {4, 2, f2Flipped, fresh.raw(), 0}, "mirrored, short frame");
}

TEST(Export, NothingToExport) {
  Host empty;
  EXPECT_FALSE(empty.gif->AnimatedGIF()) << "nothing loaded";
  EXPECT_FALSE(Inside(empty.gif).EncodeFrameGif(1));

  const auto stream = GifBuilder().header("GIF89a", 3, 2, 1).gce(1, 10).solid(0, 0, 3, 2, 1).gce(1, 10).solid(0, 0, 2, 2, 0)
                          .trailer().bytes;
  struct Case {
    const char* what;
    std::function<void(ucAniGIF&)> spoil;
  };
  const Case cases[] = {
      {"frame of width 0", [](ucAniGIF& g) { Inside(g).frames(1).width = 0; }},
      {"frame of height 0", [](ucAniGIF& g) { Inside(g).frames(1).height = 0; }},
      {"band past the strip's right edge", [](ucAniGIF& g) { Inside(g).frames(2).offset = 4; }},
      {"band with a negative offset", [](ucAniGIF& g) { Inside(g).frames(1).offset = -1; }},
      {"frame taller than the strip", [](ucAniGIF& g) { Inside(g).frames(1).height = 3; }},
      {"colour table that does not exist", [](ucAniGIF& g) { Inside(g).frames(1).colorTable = 5; }},
  };
  for (const auto& c : cases) {
    Loaded l(stream);
    ASSERT_TRUE(Inside(l.gif).EncodeFrameGif(1) && Inside(l.gif).EncodeFrameGif(2)) << c.what;
    c.spoil(*l.gif);
    EXPECT_FALSE(Inside(l.gif).EncodeFrameGif(1) && Inside(l.gif).EncodeFrameGif(2)) << c.what;
  }
  Loaded l(stream);
  EXPECT_FALSE(Inside(l.gif).EncodeFrameGif(0));
  EXPECT_FALSE(Inside(l.gif).EncodeFrameGif(3));
}

// The export may be asked for between a load and the delayed decode of frames 2..N.
TEST(Export, BeforeTheDelayedDecodeFramesAreDecodedFirst) {
  const std::vector<uint32_t> colors = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  const Bytes f2 = {3, 2, 1, 0, 0, 1};
  const auto stream = GifBuilder().header("GIF89a", 3, 2, 2, colors)
                          .gce(1, 10).solid(0, 0, 3, 2, 1).gce(1, 10).image(0, 0, 3, 2, f2).trailer().bytes;
  Host h;
  ASSERT_EQ(h.load(stream), 2);
  ASSERT_EQ(h.gif->Action(), 0) << "frame 2 still waits";
  const auto one = h.gif->AnimatedGIF();
  ASSERT_TRUE(one);
  ExpectRoundTrip(one->bytes(), {3, 2, Bytes(6, 1), colors}, "frame 1 in the delayed window");
  EXPECT_EQ(h.gif->Action(), 1) << "the finished decode started playback";
  h.gif->Action(3);
  ExpectRoundTrip(h.gif->AnimatedGIF()->bytes(), {3, 2, f2, colors}, "frame 2");
}

// Frame k of a stream as giflib reads it: the independent reader says what the export of
// that frame must give back.
Frame GiflibFrame(const GifFileType& g, int k) {
  const SavedImage& im = g.SavedImages[k - 1];
  const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : g.SColorMap;
  Frame f{im.ImageDesc.Width, im.ImageDesc.Height,
          Bytes(im.RasterBits, im.RasterBits + size_t(im.ImageDesc.Width) * size_t(im.ImageDesc.Height)), {}};
  for (int i = 0; map && i < map->ColorCount; ++i)
    f.colors.push_back(uint32_t(map->Colors[i].Red) << 16 | uint32_t(map->Colors[i].Green) << 8 | map->Colors[i].Blue);
  GraphicsControlBlock gcb{};
  if (DGifSavedExtensionToGCB(const_cast<GifFileType*>(&g), k - 1, &gcb) == GIF_OK) f.transparent = gcb.TransparentColor;
  return f;
}

// Every frame of the scene, and of each corpus file that giflib reads whole into as many
// frames as the control shows, exports as giflib reads that frame from the original.
TEST(Export, EveryFrameOfTheSceneAndTheCorpus) {
  const fs::path scene = fs::path(UMBREX_SOURCE_DIR) / "assets" / "scene.gif";
  std::vector<fs::path> files = {scene};
  const fs::path corpus = SharedDir() + "/corpus";
  if (fs::exists(corpus))
    for (const auto& e : fs::recursive_directory_iterator(corpus))
      if (e.path().extension() == ".gif") files.push_back(e.path());
  int sceneFrames = 0, corpusFilesCompared = 0;
  for (const auto& file : files) {
    const Bytes stream = ReadFile(file.string());
    const auto g = test_support::Slurp(stream);
    Loaded l(stream, file == scene);
    if (!g || g->ImageCount != l.gif->FrameCount()) {
      EXPECT_NE(file, scene) << "giflib and the control must agree on the scene";
      continue;
    }
    for (int32_t k = 1; k <= l.gif->FrameCount(); ++k) {
      const Frame want = GiflibFrame(*g, k);
      const std::string what = file.filename().string() + " frame " + std::to_string(k);
      if (want.width == 0 || want.height == 0) {
        EXPECT_TRUE(l.exported(k).empty()) << what;
        continue;
      }
      ExpectRoundTrip(l.exported(k), want, what);
    }
    if (file == scene) sceneFrames = l.gif->FrameCount();
    else ++corpusFilesCompared;
  }
  EXPECT_EQ(sceneFrames, 15);
  if (files.size() > 1) {
    EXPECT_GT(corpusFilesCompared, int(files.size() - 1) / 2) << "of " << files.size() - 1 << " corpus files";
  }
}

}  // namespace
}  // namespace anigif_test
