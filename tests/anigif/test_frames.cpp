// GifFrames, the frames library's way in: the pictures it gives against the control's
// own screen, the reasons it gives, and the facts it reads without decoding.
#include "anigif/frames/frames.h"

#include <filesystem>
#include <set>

#include "anigif_fixture.h"
#include "support/bytes_read.h"
#include "support/temp_dir.h"

namespace anigif_test {
namespace {

namespace fs = std::filesystem;

using anigif::GifFrames;

constexpr uint32_t kMagenta = 0xFF00FF;  // the host form's background

std::vector<std::pair<std::string, std::vector<uint8_t>>> Files() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  out.push_back({"scene", ReadFile(UMBREX_SOURCE_DIR "/assets/scene.gif")});
  for (const char* dir : {"/corpus/peterdn/gifs", "/corpus/blink/resources", "/corpus/wuffs/test/data"}) {
    if (!fs::exists(SharedDir() + dir)) continue;
    std::set<fs::path> files;
    for (const auto& e : fs::directory_iterator(SharedDir() + dir))
      if (e.path().extension() == ".gif") files.insert(e.path());
    for (const auto& p : files) out.push_back({p.filename().string(), ReadFile(p.string())});
  }
  return out;
}

// Every frame of every file as the control shows it at its natural size over a magenta
// form: the same colour wherever the frame is opaque, magenta wherever it is clear. A
// frame the control leaves out is one GifFrames cannot composite.
TEST(GifFrames, EveryFrameIsWhatTheControlShows) {
  int compared = 0;
  for (const auto& [name, bytes] : Files()) {
    SCOPED_TRACE(name);
    std::string why;
    auto frames = GifFrames::Open(bytes, &why);
    const int w = frames ? frames->width() : 16, h = frames ? frames->height() : 16;
    if (frames && int64_t(w) * h > 4'000'000) continue;  // the headless screen's memory
    Host host(w, h, true, w, h);
    host.gif->Stretch(0);
    host.gif->DelayAnimation(0);
    const int32_t loaded = host.load(bytes);
    ASSERT_EQ(loaded > 0, frames != nullptr) << "the control and GifFrames agree on what loads: " << why;
    if (!frames) continue;
    host.gif->Action(0);
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    int32_t shown = 0;
    for (int32_t n = 1; n <= frames->frameCount(); ++n) {
      if (!frames->Composite(n, rgba.data(), w * 4)) continue;
      if (++shown > 1) host.gif->Action(3);
      ASSERT_EQ(host.gif->CurrentFrame(), shown) << "frame " << n;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
          const uint32_t want = p[3] ? uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2] : kMagenta;
          ASSERT_EQ(host.pixel(x, y), want) << "frame " << n << " at (" << x << ", " << y << ")";
        }
      ++compared;
    }
    EXPECT_EQ(shown, host.gif->FrameCount()) << "frames left out";
  }
  EXPECT_GE(compared, 15) << "the scene alone has as many";
}

// Frames asked for out of order come out as in order: six frames that each add a pixel
// and one that restores what was there before it.
TEST(GifFrames, AnyOrderGivesThePicturesOfTheOrder) {
  GifBuilder b;
  b.header("GIF89a", 3, 2, 2);
  for (int i = 0; i < 6; ++i) b.gce(i == 4 ? 3 : 1).solid(i % 3, i / 3, 1, 1, uint8_t(1 + i % 3));
  auto frames = GifFrames::Open(b.trailer().bytes);
  ASSERT_NE(frames, nullptr);
  const size_t size = size_t(frames->width()) * size_t(frames->height()) * 4;
  std::vector<std::vector<uint8_t>> inOrder;
  for (int32_t n = 1; n <= 6; ++n) {
    inOrder.emplace_back(size);
    ASSERT_TRUE(frames->Composite(n, inOrder.back().data(), frames->width() * 4));
  }
  std::vector<uint8_t> again(size);
  for (int32_t n : {4, 2, 6, 1, 3}) {
    ASSERT_TRUE(frames->Composite(n, again.data(), frames->width() * 4));
    EXPECT_TRUE(again == inOrder[size_t(n) - 1]) << "frame " << n;
  }
}

TEST(GifFrames, ReasonsForWhatDoesNotOpen) {
  const auto frame = GifBuilder().header("GIF89a", 2, 2, 1).solid(0, 0, 2, 2, 1).trailer().bytes;
  auto cut = frame;
  cut.resize(20);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string why;
  } cases[] = {
      {"nothing", {}, "empty, not a GIF"},
      {"another signature", GifBuilder().header("GIF90a", 2, 2, 1).solid(0, 0, 2, 2, 1).trailer().bytes,
       "not a GIF: it does not start with GIF87a or GIF89a"},
      {"cut before its first image", cut, "damaged GIF: no frame could be decoded"},
      {"an image without a colour table", GifBuilder().header("GIF89a", 2, 2).solid(0, 0, 2, 2, 1).trailer().bytes,
       "damaged GIF: an image without any colour table, before its first frame"},
      {"a first frame that gives nothing",
       GifBuilder().header("GIF89a", 2, 2, 1).imageCodes(0, 0, 2, 2, GifBuilder::Codes({1, 1, 1, 1}), 12).trailer().bytes,
       "damaged GIF: no frame could be decoded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_EQ(GifFrames::Open(c.bytes, &why), nullptr);
    EXPECT_EQ(why, c.why);
  }
  test_support::TempDir dir;
  { std::ofstream((dir.path / "empty.gif").string()); }
  for (const auto& [path, reason] : std::vector<std::pair<std::string, std::string>>{
           {(dir.path / "missing.gif").string(), "no such file"},
           {dir.path.string(), "is a directory, not a GIF file"},
           {(dir.path / "empty.gif").string(), "empty file, not a GIF"}}) {
    std::string why;
    EXPECT_EQ(GifFrames::OpenFile(path, &why), nullptr) << path;
    EXPECT_EQ(why, reason) << path;
  }
  // A large file that is not a GIF is judged on its first bytes, not read whole.
  const auto big = dir.write("big.gif", std::vector<uint8_t>(size_t(1) << 20, 'x'));
  const int64_t before = test_support::BytesReadSoFar();
  std::string why;
  EXPECT_EQ(GifFrames::OpenFile(big.string(), &why), nullptr);
  EXPECT_EQ(why, "not a GIF: it does not start with GIF87a or GIF89a");
  if (before >= 0) {
    EXPECT_LT(test_support::BytesReadSoFar() - before, 64 << 10);
  }
}

// A GIF the player refuses is still described as far as its parse went: the frames read
// before the refusal, and the image the parse stopped in with its descriptor. It gives
// no pictures, and Open refuses it with the same words.
TEST(GifFrames, ExamineDescribesWhatOpenRefuses) {
  auto tableless = GifBuilder().header("GIF89a", 2, 2).solid(0, 0, 2, 2, 1, 2);
  const int64_t tablelessAt = int64_t(tableless.bytes.size());
  tableless.raw({0x2C, 0, 0, 0, 0, 3, 0, 1, 0, 0x40, 2, 2, 0x4C, 0x01, 0, 0x3B});  // 3 x 1, interlaced, no table
  auto cut = GifBuilder().header("GIF89a", 8, 8, 1).image(1, 2, 5, 6, std::vector<uint8_t>(30, 1), 0, {}, true);
  const size_t cutImageAt = 13 + 6;  // header and a table of two entries
  cut.bytes.resize(cut.bytes.size() - 6);
  // 30000 x 30000 from a few bytes: more than any data this short could fill.
  auto bomb = GifBuilder().header("GIF89a", 1, 1, 1).raw({0x2C, 0, 0, 0, 0, 0x30, 0x75, 0x30, 0x75, 0, 2, 1, 0, 0, 0x3B});
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string refusal;
    int32_t frames;
    int64_t endImageAt;  // -1: the parse ended elsewhere
    int32_t endWidth, endHeight;
    bool endInterlaced;
  } cases[] = {
      {"a second image without a colour table", tableless.bytes,
       "damaged GIF: an image without any colour table, after frame 1", 1, tablelessAt, 3, 1, true},
      {"cut in its first image's data", cut.bytes, "damaged GIF: no frame could be decoded", 0, int64_t(cutImageAt), 5, 6,
       true},
      {"a bomb", bomb.bytes, "damaged GIF: no frame could be decoded", 0, 19, 30000, 30000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    EXPECT_EQ(GifFrames::Open(c.bytes, &why), nullptr);
    EXPECT_EQ(why, c.refusal);
    const auto gif = GifFrames::Examine(c.bytes, &why);
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->refusal(), c.refusal);
    EXPECT_EQ(gif->frameCount(), c.frames);
    const anigif::StreamRecord& s = gif->stream();
    EXPECT_EQ(s.endsInImage, c.endImageAt >= 0);
    EXPECT_LE(s.endOffset, int64_t(c.bytes.size()));
    if (s.endsInImage) {
      EXPECT_EQ(s.endImage.offset, c.endImageAt);
      EXPECT_EQ(s.endImage.width, c.endWidth);
      EXPECT_EQ(s.endImage.height, c.endHeight);
      EXPECT_EQ(s.endImage.interlaced, c.endInterlaced);
    }
    std::vector<uint8_t> rgba(4 * 30000);
    EXPECT_FALSE(gif->Composite(1, rgba.data(), 4));
  }
  // What is no GIF at all gives nothing to examine; a sound GIF examines as it opens.
  std::string why;
  EXPECT_EQ(GifFrames::Examine(GifBuilder().header("GIF90a", 2, 2, 1).trailer().bytes, &why), nullptr);
  EXPECT_EQ(why, "not a GIF: it does not start with GIF87a or GIF89a");
  const auto whole = GifFrames::Examine(GifBuilder().header("GIF89a", 2, 2, 1).solid(0, 0, 2, 2, 1).trailer().bytes);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->refusal(), "");
  EXPECT_FALSE(whole->stream().endsInImage);
  std::vector<uint8_t> rgba(16);
  EXPECT_TRUE(whole->Composite(1, rgba.data(), 8));
}

// What the file says beyond its frames, read without decoding them: a header screen far
// larger than the one frame, comments, application blocks, other extensions, the
// interlace flag, and a stream cut after its first frame.
TEST(GifFrames, TheStreamsOwnFacts) {
  GifBuilder b;
  b.header("GIF89a", 10000, 7000, 2).loops(3).comment("made by hand").application("XMPDataXMP", {1, 2, 3});
  b.raw({0x21, 0x01, 12, 0, 0, 0, 0, 10, 0, 10, 0, 8, 8, 1, 0, 1, 0x41, 0});  // plain text
  b.gce(2, 7, 3).image(30, 40, 300, 300, std::vector<uint8_t>(90000, 1), 0, {}, true);
  b.bytes[11] = 5;   // background index
  b.bytes[12] = 49;  // aspect
  const size_t whole = b.bytes.size();
  b.solid(0, 0, 4, 4, 2).trailer();
  auto frames = GifFrames::Open(b.bytes);
  ASSERT_NE(frames, nullptr);
  const anigif::StreamRecord& s = frames->stream();
  EXPECT_EQ(s.signature, "GIF89a");
  EXPECT_EQ(s.declaredWidth, 10000);
  EXPECT_EQ(s.declaredHeight, 7000);
  EXPECT_EQ(frames->width(), 330);
  EXPECT_EQ(frames->height(), 340);
  EXPECT_EQ(s.backgroundIndex, 5);
  EXPECT_EQ(s.aspect, 49);
  EXPECT_EQ(s.globalColors, 4);
  EXPECT_EQ(s.loopCount, 3);
  EXPECT_TRUE(s.loopBlock);
  EXPECT_EQ(s.comments, std::vector<std::string>{"made by hand"});
  EXPECT_EQ(s.applications, (std::vector<std::string>{"NETSCAPE2.0", "XMPDataXMP"}));
  EXPECT_EQ(s.otherExtensions, std::vector<int32_t>{1});
  EXPECT_TRUE(s.complete);
  ASSERT_EQ(frames->frameCount(), 2);
  const anigif::FrameRecord& f = frames->frame(1);
  EXPECT_EQ(f.left, 30);
  EXPECT_EQ(f.delayMs, 70);
  EXPECT_EQ(f.disposal, 2);
  EXPECT_EQ(f.transparentIndex, 3);
  EXPECT_TRUE(f.interlaced);
  EXPECT_FALSE(frames->frame(2).interlaced);

  b.bytes.resize(whole + 5);  // the second image cut inside its descriptor
  auto cut = GifFrames::Open(b.bytes);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->frameCount(), 1);
  EXPECT_FALSE(cut->stream().complete);
  EXPECT_EQ(cut->stream().ending, "the data ends early, after frame 1");
}

// What decoding found: the rows of a frame that breaks off, a frame that gives none, and
// indices past the frame's table.
TEST(GifFrames, WhatDecodingFound) {
  auto broken = GifBuilder::Codes(std::vector<uint8_t>(24, 2));
  broken[9] = 256;
  broken[10] = 300;  // an undefined code in row 2
  GifBuilder b;
  b.header("GIF89a", 4, 6, 1).gce(1).solid(0, 0, 4, 6, 1).gce(1).imageCodes(0, 0, 4, 6, broken)
      .gce(1).imageCodes(0, 0, 4, 6, GifBuilder::Codes(std::vector<uint8_t>(24, 1)), 12).trailer();
  auto frames = GifFrames::Open(b.bytes);
  ASSERT_NE(frames, nullptr);
  std::vector<uint8_t> rgba(4 * 6 * 4);
  EXPECT_FALSE(frames->decoded(2).known) << "nothing is decoded before it is asked for";
  EXPECT_TRUE(frames->Composite(2, rgba.data(), 16));
  EXPECT_FALSE(frames->Composite(3, rgba.data(), 16)) << "a frame that gives no rows is left out";
  EXPECT_EQ(frames->decoded(1).rows, 6);
  EXPECT_FALSE(frames->decoded(1).indexBeyondTable);
  EXPECT_EQ(frames->decoded(2).rows, 2);
  EXPECT_TRUE(frames->decoded(2).indexBeyondTable) << "index 2 in a table of 2";
  EXPECT_TRUE(frames->decoded(3).known);
  EXPECT_EQ(frames->decoded(3).rows, 0);
}

}  // namespace
}  // namespace anigif_test
