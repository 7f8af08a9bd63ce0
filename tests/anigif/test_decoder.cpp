// The frame decoder and the load pipeline.
#include <algorithm>
#include <filesystem>

#include "anigif/decode/image_decoder.h"
#include "anigif_fixture.h"
#include "host/picture/gif_lzw.h"
#include "support/giflib_reader.h"
#include "support/giflib_rows.h"

namespace anigif_test {
namespace {

using namespace host::gdi;

// Rows of indices with a pattern that differs per frame.
std::vector<uint8_t> Pattern(int w, int h, int seed) {
  // One index per pixel, from 0 to 15, shifted by the seed: with seed 1, pixel 0 is 31 % 16 = 15
  // and pixel 1 is 38 % 16 = 6.
  std::vector<uint8_t> v(size_t(w) * size_t(h));
  for (int i = 0; i < w * h; ++i) v[size_t(i)] = uint8_t((i * 7 + seed * 31) % 16);
  return v;
}

// The indices of frame k as the control holds them: the frame exported while on show
// (its own pixels), read back by giflib.
std::vector<uint8_t> FrameIndices(ucAniGIF& g, int32_t k) {
  // Stops the control on frame 1 and steps k - 1 times, so that frame k is on show. That frame is
  // then exported through AnimatedGIF and read back with giflib.
  g.Action(0);
  for (int32_t i = 1; i < k; ++i) g.Action(3);
  const auto picture = g.AnimatedGIF();
  const auto gif = picture ? test_support::Slurp(picture->bytes()) : nullptr;
  // A failed export, or an export that is not exactly one image, returns no pixels, and
  // SameIndices then reports a size mismatch.
  if (!gif || gif->ImageCount != 1) return {};
  const SavedImage& im = gif->SavedImages[0];
  return {im.RasterBits, im.RasterBits + size_t(im.ImageDesc.Width) * size_t(im.ImageDesc.Height)};
}

::testing::AssertionResult SameIndices(const std::vector<uint8_t>& have, const std::vector<uint8_t>& want) {
  // The sizes are compared first, so std::mismatch never reads past the end of `want`.
  if (have.size() != want.size())
    return ::testing::AssertionFailure() << "have " << have.size() << " pixels, want " << want.size();
  const auto diff = std::mismatch(have.begin(), have.end(), want.begin());
  if (diff.first == have.end()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "first difference at pixel " << diff.first - have.begin() << ": have "
                                       << int(*diff.first) << ", want " << int(*diff.second);
}

TEST(DecodeFrames, IndicesOfEveryFrame) {
  GifBuilder b;
  // Three frames that differ in size and position, the third interlaced, all decoded at load
  // because DelayAnimation is 0.
  b.header("GIF89a", 120, 40, 4).gce(1, 10).image(0, 0, 100, 30, Pattern(100, 30, 1))
      .gce(1, 10).image(5, 5, 80, 40, Pattern(80, 40, 2), 4)
      .gce(1, 10).image(0, 0, 120, 20, Pattern(120, 20, 3), 0, {}, /*interlaced=*/true).trailer();
  Host h;
  h.gif->DelayAnimation(0);
  ASSERT_EQ(h.load(b.bytes), 3);
  // In run mode, once every frame is decoded, the stream is no longer kept.
  EXPECT_TRUE(Inside(h.gif).gifBytes.empty()) << "released once all frames are decoded in run mode";
  const int widths[] = {100, 80, 120}, heights[] = {30, 40, 20};
  for (int f = 0; f < 3; ++f)
    EXPECT_TRUE(SameIndices(FrameIndices(*h.gif, f + 1), Pattern(widths[f], heights[f], f + 1))) << "frame " << f + 1;
}

TEST(DecodeFrames, SceneIndicesMatchGiflib) {
  // Every one of the scene's 15 frames must match giflib's raster index for index.
  const auto bytes = ReadFile(UMBREX_SOURCE_DIR "/assets/scene.gif");
  Host h(499, 281, true, 600, 400);
  h.gif->DelayAnimation(0);
  ASSERT_EQ(h.load(bytes), 15);
  const auto gif = test_support::Slurp(bytes);
  ASSERT_TRUE(gif);
  ASSERT_EQ(gif->ImageCount, 15);
  for (int f = 0; f < 15; ++f) {
    const SavedImage& im = gif->SavedImages[f];
    const std::vector<uint8_t> want(im.RasterBits, im.RasterBits + size_t(im.ImageDesc.Width) * size_t(im.ImageDesc.Height));
    EXPECT_TRUE(SameIndices(FrameIndices(*h.gif, f + 1), want)) << "frame " << f + 1;
  }
}

// The parser takes the signature in any case; the frames must decode all the same.
TEST(DecodeFrames, SignaturesInAnyCaseDecodeEveryFrame) {
  // Lower and mixed case signatures, on both the 89a and 87a versions.
  for (const char* signature : {"GIF89a", "gif89a", "GiF87A"}) {
    SCOPED_TRACE(signature);
    GifBuilder b;
    b.header(signature, 6, 4, 4).image(0, 0, 6, 4, Pattern(6, 4, 1)).image(0, 0, 6, 4, Pattern(6, 4, 2))
        .image(0, 0, 6, 4, Pattern(6, 4, 3)).trailer();
    Host h;
    h.gif->DelayAnimation(0);
    ASSERT_EQ(h.load(b.bytes), 3);
    for (int f = 0; f < 3; ++f) EXPECT_TRUE(SameIndices(FrameIndices(*h.gif, f + 1), Pattern(6, 4, f + 1))) << "frame " << f + 1;
  }
}

// Frames the picture loader cannot decode, wholly or from some row on. Frame 1 is all
// red, frame 2 all green (4 x 6 each), frame 3 one blue pixel; nothing is transparent,
// so the canvas keeps what the frames before drew.
TEST(DecodeFrames, DamagedFramesKeepTheRowsBeforeTheFault) {
  // The frames use indices 1, 2 and 3; index 0 shows as K, which is where a broken frame 1 leaves
  // rows undrawn.
  const std::vector<uint32_t> colors = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  const std::vector<std::pair<uint32_t, char>> legend = {{0x000000, 'K'}, {0xFF0000, 'R'}, {0x00FF00, 'G'}, {0x0000FF, 'B'}};
  const auto red = GifBuilder::Codes(std::vector<uint8_t>(24, 1)), green = GifBuilder::Codes(std::vector<uint8_t>(24, 2));
  // Code 1 + 4r is the first pixel of row r.
  auto undefinedAtRow = [](std::vector<int> c, int row) {  // an undefined code right after a clear
    // Puts a clear code (256) and then code 300, which nothing has defined yet, at the start of
    // the row.
    c[size_t(1 + 4 * row)] = 256;
    c[size_t(2 + 4 * row)] = 300;
    return c;
  };
  auto endAtRow = [](std::vector<int> c, int row) {
    // Puts the end code (257) where the row starts, so the data ends early.
    c[size_t(1 + 4 * row)] = 257;
    return c;
  };
  auto stream = [&](const std::vector<int>& one, int oneCodeSize, const std::vector<int>& two, int twoCodeSize) {
    GifBuilder b;
    // The third frame is one blue pixel at (0, 0); it shows when an undecodable frame 2 is
    // dropped.
    b.header("GIF89a", 4, 6, 2, colors).gce(1).imageCodes(0, 0, 4, 6, one, oneCodeSize)
        .gce(1).imageCodes(0, 0, 4, 6, two, twoCodeSize).gce(1).solid(0, 0, 1, 1, 3).trailer();
    return b.bytes;
  };
  // Frame 2 in sub-blocks of 11 bytes (88 bits: rows 0 and 1 and part of row 2), the
  // stream cut right after the first one.
  GifBuilder cut;
  cut.header("GIF89a", 4, 6, 2, colors).gce(1).imageCodes(0, 0, 4, 6, red).gce(1);
  const size_t frame2At = cut.bytes.size();
  // Frame 2 is written in sub-blocks of 11 bytes.
  cut.imageCodes(0, 0, 4, 6, green, 8, 11);
  cut.bytes.resize(frame2At + 11 + 12);

  const std::vector<std::string> allRed(6, "RRRR");
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // `loaded` is what the load returns, and `frames` is FrameCount once undecodable frames are
    // dropped.
    int loaded, frames;  // frames once all are decoded
    int heightOne, heightTwo;
    std::vector<std::string> frameTwo;  // on show after a step from frame 1
  } cases[] = {
      {"frame 2: an undefined code in row 2", stream(red, 8, undefinedAtRow(green, 2), 8), 3, 3, 6, 2,
       {"GGGG", "GGGG", "RRRR", "RRRR", "RRRR", "RRRR"}},
      {"frame 2: an early end in row 3", stream(red, 8, endAtRow(green, 3), 8), 3, 3, 6, 3,
       {"GGGG", "GGGG", "GGGG", "RRRR", "RRRR", "RRRR"}},
      {"frame 2: minimum code size 12, nothing decodes: dropped", stream(red, 8, green, 12), 3, 2, 6, 1,
       {"BRRR", "RRRR", "RRRR", "RRRR", "RRRR", "RRRR"}},
      {"frame 2 cut at a sub-block boundary", cut.bytes, 2, 2, 6, 2,
       {"GGGG", "GGGG", "RRRR", "RRRR", "RRRR", "RRRR"}},
      {"frame 1: an undefined code in row 1", stream(undefinedAtRow(red, 1), 8, green, 8), 3, 3, 1, 6,
       std::vector<std::string>(6, "GGGG")},
      {"frame 1: an undefined code in row 0", stream(undefinedAtRow(red, 0), 8, green, 8), 0, 0, 0, 0, {}},
      {"frame 1: minimum code size 9", stream(red, 9, green, 8), 0, 0, 0, 0, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Host h(12, 8);
    // The live object count before the load; a failed load must bring the count back to it.
    const int baseline = LiveObjectCount();
    h.gif->Stretch(0);
    h.gif->DelayAnimation(0);
    ASSERT_EQ(h.load(c.bytes), c.loaded);
    EXPECT_EQ(h.gif->FrameCount(), c.frames);
    if (c.loaded == 0) {
      EXPECT_TRUE(Inside(h.gif).gifBytes.empty());
      EXPECT_EQ(LiveObjectCount(), baseline) << "nothing left behind";
      continue;
    }
    // A broken frame keeps the rows decoded before its fault: its export is that high.
    auto shownHeight = [&] {
      const auto p = h.gif->AnimatedGIF();
      return p ? p->heightPx() : -1;
    };
    h.gif->Action(0);
    EXPECT_EQ(shownHeight(), c.heightOne);
    // Only the case where frame 1 broke after row 0 checks the canvas: row 0 is red and row 1 is
    // still black.
    if (c.heightOne < 6) {
      EXPECT_EQ(h.rows(0, 0, 4, 2, legend), (std::vector<std::string>{"RRRR", "KKKK"})) << "black where frame 1 broke off";
    }
    h.gif->Action(3);
    EXPECT_EQ(h.rows(0, 0, 4, 6, legend), c.frameTwo);
    EXPECT_EQ(shownHeight(), c.heightTwo);
  }
}

// The delayed decode drops an undecodable frame too, and playback goes on over the rest.
TEST(DecodeFrames, AnUndecodableFrameLeavesTheDelayedDecodePlaying) {
  GifBuilder b;
  // Frame 2 has minimum code size 11, and the delayed decode drops it, leaving three frames.
  b.header("GIF89a", 4, 4, 1).gce(1, 10).solid(0, 0, 4, 4, 1).gce(1, 10).imageCodes(0, 0, 4, 4, GifBuilder::Codes(std::vector<uint8_t>(16, 0)), 11)
      .gce(1, 10).solid(0, 0, 4, 4, 0).gce(1, 10).solid(0, 0, 4, 4, 1).trailer();
  Host h;
  // The load reports all four frames, because the drop happens only when the delayed decode runs.
  ASSERT_EQ(h.load(b.bytes), 4);
  h.loop.advance(20);
  EXPECT_EQ(h.gif->FrameCount(), 3);
  EXPECT_EQ(h.gif->Action(), 1);
  std::vector<int> shown;
  h.gif->FrameChanged = [&](int32_t& i, bool&) { shown.push_back(i); };
  h.loop.advance(400);
  // Playback runs over the three frames that remain, wrapping from 3 back to 1.
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 1}));
}

// `canvas` and `mask` say whether the control must build a canvas bitmap and a mask; `stripWidth`
// is the expected width of the frame strip.
struct LayoutCase {
  const char* what;
  GifBuilder b;
  bool runMode;
  bool canvas, mask;
  int stripWidth;
};

TEST(DecodeFrames, LayoutChoice) {
  LayoutCase cases[] = {
      {"one frame: strip only", GifBuilder().header("GIF89a", 8, 8, 1).solid(0, 0, 8, 8, 1), true, false, false, 8},
      {"design mode: frame 1 only", GifBuilder().header("GIF89a", 8, 8, 1).solid(0, 0, 8, 8, 1).solid(0, 0, 4, 4, 1),
       false, false, false, 8},
      {"all disposal 2: strip only",
       GifBuilder().header("GIF89a", 8, 8, 1).gce(2).solid(0, 0, 8, 8, 1).gce(2).solid(0, 0, 4, 4, 1), true, false, false, 12},
      {"opaque full frame 1, no transparency: canvas without mask",
       GifBuilder().header("GIF89a", 8, 8, 1).gce(1).solid(0, 0, 8, 8, 1).gce(0).solid(2, 2, 4, 4, 0), true, true, false, 12},
      {"transparent frame 1: canvas with mask",
       GifBuilder().header("GIF89a", 8, 8, 1).gce(1, 0, 0).solid(0, 0, 8, 8, 1).gce(1).solid(2, 2, 4, 4, 0), true, true, true, 12},
      {"transparency with a small frame 1: mask",
       GifBuilder().header("GIF89a", 8, 8, 1).gce(1).solid(0, 0, 4, 4, 1).gce(1, 0, 1).solid(0, 0, 8, 8, 0), true, true, true, 12},
      {"disposal 3: mask", GifBuilder().header("GIF89a", 8, 8, 1).gce(1).solid(0, 0, 8, 8, 1).gce(3).solid(2, 2, 4, 4, 0),
       true, true, true, 12},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Host h(16, 16, c.runMode);
    h.gif->DelayAnimation(0);
    // The trailer is appended here, to each case's own builder.
    ASSERT_GT(h.load(c.b.trailer().bytes), 0);
    EXPECT_EQ(Inside(h.gif).canvas.hBitmap != nullptr, c.canvas);
    EXPECT_EQ(Inside(h.gif).canvas.hMaskBitmap != nullptr, c.mask);
    BitmapInfoHeader hd;
    // With no bits buffer and zero lines, GetDIBits only fills in the header, so the strip's width
    // can be read.
    GetDIBits(Inside(h.gif).frameStrip.hdc, Inside(h.gif).frameStrip.hBitmap, 0, 0, nullptr, &hd, 0);
    EXPECT_EQ(hd.biWidth, c.stripWidth);
    EXPECT_EQ(Inside(h.gif).gifBytes.empty(), c.runMode) << "design mode keeps the stream";
  }
}

TEST(LoadGifBytes, FailuresLeaveNothingBehind) {
  Host h;
  const int baseline = LiveObjectCount();
  // With nothing loaded, LoadGifBytes returns 0 and no frame is current.
  EXPECT_EQ(Inside(h.gif).LoadGifBytes(), 0) << "empty gifBytes";
  EXPECT_EQ(h.gif->CurrentFrame(), 0);
  // A "GIF90a" signature is refused, and the stream it was given is not kept.
  EXPECT_EQ(h.load({'G', 'I', 'F', '9', '0', 'a', 0, 0}), 0);
  EXPECT_TRUE(Inside(h.gif).gifBytes.empty());
  EXPECT_EQ(h.load(GifBuilder().header("GIF89a", 4, 4, 0).solid(0, 0, 4, 4, 1).trailer().bytes), 0) << "no colour table";
  // A strip the host refuses: frames 40000 + 40000 wide, 20000 high (over 1 GiB).
  auto huge = GifBuilder().header("GIF89a", 0, 0, 1).raw({0x2C, 0, 0, 0, 0, 0x40, 0x9C, 0x20, 0x4E, 0, 8, 0})
                  .raw({0x2C, 0, 0, 0, 0, 0x40, 0x9C, 0x20, 0x4E, 0, 8, 0}).trailer().bytes;
  EXPECT_EQ(h.load(huge), 0);
  EXPECT_EQ(h.gif->FrameCount(), 0);
  // None of the failures above may leave GDI objects behind.
  EXPECT_EQ(LiveObjectCount(), baseline);
}

// What a load may cost is bounded by the logical screen (the union of the frames): the
// budget is the host program's setting.
TEST(LoadGifBytes, ScreensBeyondTheBudgetOrEmptyAreRefused) {
  struct Budget {
    // Restores the global budget when the test ends, even when an ASSERT returns early.
    int64_t saved = ucAniGIF::canvasPixelBudget;
    ~Budget() { ucAniGIF::canvasPixelBudget = saved; }
  } keep;
  Host h;
  const int baseline = LiveObjectCount();
  EXPECT_EQ(h.load(ReadFile(UMBREX_SOURCE_DIR "/fuzz/regressions/small-frames-spread-over-a-huge-screen.gif")), 0)
      << "18,000 x 18,000 is over the default budget";
  EXPECT_EQ(LiveObjectCount(), baseline);
  ucAniGIF::canvasPixelBudget = 100;
  auto spread = [](int right) {
    // Frame 1 covers 0..2 and frame 2 covers (right - 2, 8) to (right, 10). Their union is right x
    // 10: 10 x 10 = 100 is within the budget, 11 x 10 = 110 is not.
    return GifBuilder().header("GIF89a", 0, 0, 1).gce(1).solid(0, 0, 2, 2, 1).gce(1).solid(right - 2, 8, 2, 2, 0).trailer().bytes;
  };
  for (bool runMode : {true, false}) {
    SCOPED_TRACE(runMode ? "run mode" : "design mode");
    Host m(16, 16, runMode);
    EXPECT_EQ(m.load(spread(10)), 2) << "10 x 10 is within a budget of 100";
    EXPECT_EQ(m.load(spread(11)), 0) << "11 x 10 is not";
  }
  ucAniGIF::canvasPixelBudget = keep.saved;
  // Frames of zero width or zero height draw nothing. A stream made only of such frames is
  // refused, but one that draws after an empty frame 1 loads both frames.
  EXPECT_EQ(h.load(GifBuilder().header("GIF89a", 4, 4, 1).image(0, 0, 0, 4, {}).image(2, 2, 3, 0, {}).trailer().bytes), 0)
      << "only empty frames: nothing to show";
  for (bool runMode : {true, false}) {
    Host m(16, 16, runMode);
    EXPECT_EQ(m.load(GifBuilder().header("GIF89a", 4, 4, 1).image(0, 0, 0, 4, {}).solid(0, 0, 2, 2, 1).trailer().bytes), 2)
        << "an empty frame 1 before one that draws";
  }
}

TEST(LoadGifBytes, ASecondLoadReplacesAPlayingAnimation) {
  Host h;
  const int baseline = LiveObjectCount();
  auto two = GifBuilder().header("GIF89a", 8, 8, 1).gce(1, 10, 0).solid(0, 0, 8, 8, 1).gce(1, 10).solid(0, 0, 8, 8, 0).trailer().bytes;
  h.gif->DelayAnimation(0);
  ASSERT_EQ(h.load(two), 2);
  EXPECT_EQ(h.gif->Action(), 1);
  // The second load comes 150 ms in, while the animation is playing.
  h.loop.advance(150);
  ASSERT_EQ(h.load(two), 2);
  EXPECT_EQ(h.gif->CurrentFrame(), 1);
  EXPECT_EQ(h.loop.timerCount(), 1u) << "only the new animation's play timer";
  std::vector<int64_t> ticks;
  h.gif->FrameChanged = [&](int32_t&, bool& viaTimer) {
    if (viaTimer) ticks.push_back(h.clock.nowMs());
  };
  h.loop.advance(200);
  // The new ticks come 100 ms apart from the load at 150 ms, at 250 and 350; none keep the first
  // animation's phase.
  EXPECT_EQ(ticks, (std::vector<int64_t>{250, 350})) << "the new animation's ticks reach it, from its load on";
  Inside(h.gif).ReleaseAnimation();
  // A second release must do nothing, and the object count must be back at the baseline.
  Inside(h.gif).ReleaseAnimation();
  EXPECT_EQ(LiveObjectCount(), baseline);
  EXPECT_EQ(h.loop.timerCount(), 0u);
}

TEST(LoadGifBytes, OneFrameInRunModeRaisesFrameChangedOnce) {
  Host h;
  std::vector<std::pair<int, bool>> events;
  h.gif->FrameChanged = [&](int32_t& i, bool& t) { events.push_back({i, t}); };
  ASSERT_EQ(h.load(GifBuilder().header("GIF89a", 4, 4, 1).solid(0, 0, 4, 4, 1).trailer().bytes), 1);
  // A single frame is shown once, with viaTimer false.
  EXPECT_EQ(events, (std::vector<std::pair<int, bool>>{{1, false}}));
  EXPECT_EQ(h.loop.timerCount(), 0u) << "a one-frame GIF never arms a timer";
}

TEST(AnimatedGIF, AssignmentWorksAtDesignTimeOnly) {
  auto bytes = GifBuilder().header("GIF89a", 4, 4, 1).solid(0, 0, 4, 4, 1).trailer().bytes;
  std::shared_ptr<const host::picture::Picture> pic = host::picture::LoadPicture(bytes);
  ASSERT_TRUE(pic);
  Host run;
  // In run mode the assignment is ignored: no stream is kept and no frame is loaded.
  run.gif->AnimatedGIF(pic);
  EXPECT_TRUE(Inside(run.gif).gifBytes.empty());
  EXPECT_EQ(run.gif->FrameCount(), 0);
  Host design(16, 16, false);
  design.gif->AnimatedGIF(pic);
  EXPECT_EQ(design.gif->FrameCount(), 1);
  EXPECT_EQ(Inside(design.gif).gifBytes.raw(), bytes);
  // At design time the assignment takes the picture's bytes, loads one frame and raises a property
  // change notice.
  EXPECT_EQ(design.notices.back(), "AnimatedGIF");
  design.gif->AnimatedGIF(nullptr);
  EXPECT_EQ(design.gif->FrameCount(), 0);
  std::shared_ptr<const host::picture::Picture> bmp = host::picture::LoadPicture(ReadFile(UMBREX_SOURCE_DIR "/assets/image1.bmp"));
  design.gif->AnimatedGIF(bmp);
  EXPECT_EQ(design.gif->FrameCount(), 0) << "a bitmap is not a GIF";
}

TEST(DibRowBytes, RoundsUpTo32Bits) {
  // DIB rows are padded to 32 bits: 24 bits x 499 = 11976 bits is 1497 bytes, rounded up to 1500.
  // 1 bit x 499 is 63 bytes, rounded up to 64.
  EXPECT_EQ(anigif::DibRowBytes(24, 499), 1500);
  EXPECT_EQ(anigif::DibRowBytes(1, 8), 4);
  EXPECT_EQ(anigif::DibRowBytes(8, 1), 4);
  EXPECT_EQ(anigif::DibRowBytes(1, 499), 64);
  // A row size that overflows throws host::Error and does not wrap.
  EXPECT_THROW(anigif::DibRowBytes(32, INT32_MAX), host::Error);
}

// Every GIF of the shared corpora loads or is refused, without a crash (the sanitizer
// build runs this too).
TEST(Corpus, EveryFileLoadsOrIsRefused) {
  const std::filesystem::path root = SharedDir() + "/corpus";
  if (!std::filesystem::exists(root)) GTEST_SKIP() << "no corpus at " << root;
  int files = 0, loaded = 0;
  const int baseline = LiveObjectCount();
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.path().extension() != ".gif") continue;
    ++files;
    Host h(64, 48);
    h.gif->DelayAnimation(0);
    if (h.load(ReadFile(e.path().string())) > 0) {
      ++loaded;
      // Loaded files are also played for a while, so painting and composition run on them too.
      h.loop.advance(500);  // play a little: paint, compose
    }
    // Released by hand on each file, so that the object count can be checked against the baseline
    // at the end.
    Inside(h.gif).ReleaseAnimation();
  }
  EXPECT_GT(files, 50);
  // Loose lower bounds: more than 50 files found, and more than half of them loaded.
  EXPECT_GT(loaded, files / 2);
  EXPECT_EQ(LiveObjectCount(), baseline);
}

// Every frame of the corpus and of the kept fuzz findings, as the parser finds it, decoded
// on its own against giflib reading the same image data in a stream of its own (the span
// ending in its terminator, which a stream cut right after a sub-block lacks).
TEST(Corpus, EveryFrameDecodesAsGiflibDecodesIt) {
  std::vector<std::filesystem::path> files;
  for (const std::string& dir : {SharedDir() + "/corpus", std::string(UMBREX_SOURCE_DIR "/fuzz/regressions")})
    if (std::filesystem::exists(dir))
      for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.path().extension() == ".gif") files.push_back(e.path());
  int frames = 0;
  for (const auto& path : files) {
    const auto bytes = ReadFile(path.string());
    Host h;
    const int32_t n = h.parse(bytes);
    for (int32_t i = 1; i <= n; ++i) {
      const anigif::ImageSpan span = Inside(h.gif).imageSpans(i);
      const anigif::GifFrame& f = Inside(h.gif).frames(i);
      // Frames with no area, or over 2^22 = 4,194,304 pixels, are skipped.
      if (f.width == 0 || f.height == 0 || int64_t(f.width) * f.height > (int64_t{1} << 22)) continue;
      SCOPED_TRACE(testing::Message() << path.filename() << ", frame " << i << ", " << f.width << "x" << f.height);
      // `span.start` counts from 1; `start` is the offset of the image descriptor's separator.
      const size_t start = size_t(span.start) - 1, end = start + size_t(span.length);
      // The descriptor's packed byte follows the separator and the four 16-bit fields: 1 + 8 =
      // offset 9.
      const uint8_t packed = bytes[start + 9];
      // A local colour table of 2^(n + 1) entries, 3 bytes each, comes after the 10-byte
      // descriptor. The data starts at the minimum code size byte that follows it.
      const size_t dataAt = start + 10 + ((packed & 0x80) ? 3 * (size_t(2) << (packed & 7)) : 0);
      std::vector<uint8_t> data(bytes.begin() + long(dataAt), bytes.begin() + long(end));
      // Starts after the minimum code size byte and walks the sub-block lengths. When they end
      // exactly at the span's end without a zero block, a terminator is added for giflib.
      size_t q = 1;
      while (q < data.size() && data[q] != 0) q += size_t(data[q]) + 1;
      if (q == data.size()) data.push_back(0);
      const bool interlaced = (packed & 0x40) != 0;
      const auto want = test_support::GiflibFirstImage(test_support::StreamAround(data, f.width, f.height, interlaced));
      // Filled with 0xEE, so any row the decoder did not write shows up as a difference.
      std::vector<uint8_t> band(size_t(f.width) * size_t(f.height), 0xEE);
      const int32_t have = anigif::DecodeImageIndices(bytes, span, {band.data(), f.width});
      // giflib yields rows in the order they were sent, which is interlaced order when the frame
      // is interlaced. RowsFromTop counts how many rows from the top that covers, and RowOrder
      // maps a top-down row to its place in that order.
      const int32_t rows = want ? host::picture::RowsFromTop(f.height, interlaced, want->rowsSent) : 0;
      ASSERT_EQ(have, rows);
      ++frames;
      for (int32_t y = 0; y < rows; ++y)
        ASSERT_EQ(std::vector<uint8_t>(band.begin() + long(y) * f.width, band.begin() + long(y + 1) * f.width),
                  want->sent[size_t(host::picture::RowOrder(f.height, interlaced, y))])
            << "row " << y;
    }
  }
  EXPECT_GT(frames, 10);
}

}  // namespace
}  // namespace anigif_test
