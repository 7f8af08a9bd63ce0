// Palette access: reading, replacing, caching and restoring colour tables, what the
// screen shows afterwards, and the clock left on time.
#include "anigif_fixture.h"
#include "support/giflib_reader.h"

namespace anigif_test {
namespace {

using anigif::Array1;
using Table = std::vector<uint32_t>;

Table Entries(const Array1<uint32_t>& a) { return a.raw(); }

// The table a frame index addresses, as GetPalette reads it; empty when there is none.
Table Palette(ucAniGIF& g, int32_t frameIndex) {
  Array1<uint32_t> a;
  return g.GetPalette(frameIndex, a) ? a.raw() : Table{};
}

// Frame 1 on the global table (4 entries), frame 2 with a local table of 2.
std::vector<uint8_t> GlobalAndLocal() {
  return GifBuilder().header("GIF89a", 2, 1, 2, kColors)
      .gce(1, 10).image(0, 0, 2, 1, {0, 1})
      .gce(1, 10).image(0, 0, 2, 1, {1, 0}, 1, {0x123456, 0x654321})
      .trailer().bytes;
}

TEST(Palette, SceneTables) {
  const auto stream = ReadFile(UMBREX_SOURCE_DIR "/assets/scene.gif");
  Stopped s(stream);
  Array1<uint32_t> a;
  ASSERT_TRUE(s.gif->GetPalette(0, a));
  EXPECT_EQ(a.lbound(), 0);
  EXPECT_EQ(a.ubound(), 255);
  const auto g = test_support::Slurp(stream);  // the global table as giflib reads it
  ASSERT_TRUE(g && g->SColorMap);
  Table global;
  for (int i = 0; i < g->SColorMap->ColorCount; ++i) {
    const GifColorType c = g->SColorMap->Colors[i];
    global.push_back(uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue);
  }
  EXPECT_EQ(Entries(a), global);
  Array1<uint32_t> untouched(7, {42});
  EXPECT_FALSE(s.gif->GetPalette(1, untouched)) << "frame 1 has no local table";
  EXPECT_EQ(untouched.lbound(), 7);
  EXPECT_EQ(Entries(untouched), Table{42});
}

TEST(Palette, GetAndSetAddressTables) {
  const Table four = {0x111111, 0x222222, 0x333333, 0x444444};
  struct Case {
    const char* what;
    int32_t frameIndex;
    Array1<uint32_t> entries;
    bool result;
    size_t table;  // the table that changes, or stays as loaded: 0 the global, 1 frame 2's
    Table expect;
    bool repaints;
  };
  const Case cases[] = {
      {"global table from a 1-based array", 0, Array1<uint32_t>(1, four), true, 0, four, true},
      {"lower bound -5, the extra element ignored", 0, Array1<uint32_t>(-5, {1, 2, 3, 4, 5}), true, 0, {1, 2, 3, 4}, true},
      {"one element short", 0, Array1<uint32_t>(1, {1, 2, 3}), false, 0, kColors, true},
      {"no elements", 0, Array1<uint32_t>(), false, 0, kColors, false},
      {"negative frame index", -1, Array1<uint32_t>(1, four), false, 0, kColors, false},
      {"frame 2's local table", 2, Array1<uint32_t>(0, {7, 8}), true, 1, {7, 8}, true},
      {"frame 1 uses the global table", 1, Array1<uint32_t>(1, four), false, 0, kColors, true},
      {"beyond the last frame", 3, Array1<uint32_t>(1, four), false, 0, kColors, true},
  };
  for (const auto& c : cases) {
    Stopped s(GlobalAndLocal());
    const int presents = s.screen.presentCount();
    EXPECT_EQ(s.gif->SetPalette(c.frameIndex, c.entries), c.result) << c.what;
    EXPECT_EQ(s.screen.presentCount() > presents, c.repaints) << c.what;
    EXPECT_EQ(Palette(*s.gif, c.table == 0 ? 0 : 2), c.expect) << c.what;
    EXPECT_EQ(Inside(s.gif).colorTables[c.table][c.expect.size()], 0u) << c.what << ": entries past the count stay";
    Array1<uint32_t> read;
    EXPECT_EQ(s.gif->GetPalette(c.frameIndex, read), c.frameIndex == 0 || c.frameIndex == 2) << c.what;
    if (c.frameIndex == 0 || c.frameIndex == 2) {
      EXPECT_EQ(Entries(read), c.expect) << c.what;
    }
  }
}

// A stream whose only table is frame 1's local one: table 0 is empty, and there is
// nothing to read or replace through it.
TEST(Palette, WithoutAGlobalTable) {
  Stopped s(GifBuilder().header("GIF89a", 2, 1).image(0, 0, 2, 1, {0, 1}, 1, {0xFF0000, 0x00FF00}).trailer().bytes);
  Array1<uint32_t> a(1, {9});
  EXPECT_FALSE(s.gif->GetPalette(0, a));
  EXPECT_EQ(Entries(a), Table{9});
  EXPECT_FALSE(s.gif->SetPalette(0, Array1<uint32_t>(1, {1, 2})));
  EXPECT_TRUE(s.gif->GetPalette(1, a));
  EXPECT_EQ(Entries(a), (Table{0xFF0000, 0x00FF00}));
  Host empty;
  EXPECT_FALSE(empty.gif->GetPalette(0, a)) << "nothing loaded";
  EXPECT_FALSE(empty.gif->SetPalette(0, a));
}

// A one-frame animation is drawn straight from the strip: its new colours show at once.
// Only the low three bytes of an entry are colour.
TEST(Palette, NewColoursShowAtOnceOnAFrameDrawnDirectly) {
  Stopped s(GifBuilder().header("GIF89a", 2, 1, 1, {0x000000, 0xFF0000}).image(0, 0, 2, 1, {0, 1}).trailer().bytes);
  ASSERT_FALSE(Inside(s.gif).canvas.hBitmap);
  EXPECT_EQ(s.show(2, 1), std::vector<std::string>{"KR"});
  ASSERT_TRUE(s.gif->SetPalette(0, Array1<uint32_t>(1, {0xFFFFFF00, 0x7F00FF00})));
  EXPECT_EQ(s.show(2, 1), std::vector<std::string>{"YG"});
}

// Pixels the canvas kept from earlier frames take new colours too: frame 1 fills the
// screen red, frame 2 draws green over part of it, frame 3 a blue corner.
TEST(Palette, ColourChangesReachPixelsKeptFromEarlierFrames) {
  Stopped s(GifBuilder().header("GIF89a", 4, 3, 2, kColors)
                .gce(1).image(0, 0, 4, 3, Idx({"RRRR", "RRRR", "RRRR"}))
                .gce(1).image(1, 1, 2, 1, Idx({"GG"}))
                .gce(1).image(3, 2, 1, 1, Idx({"B"})).trailer().bytes);
  ASSERT_TRUE(Inside(s.gif).canvas.hBitmap);
  s.gif->Action(3);
  ASSERT_TRUE(s.gif->CacheColorTables());
  ASSERT_TRUE(s.gif->SetPalette(0, Array1<uint32_t>(1, {0x000000, 0xFFFF00, 0x00FF00, 0x0000FF})));
  EXPECT_EQ(s.show(4, 3), (std::vector<std::string>{"YYYY", "YGGY", "YYYY"})) << "shown at once";
  ASSERT_TRUE(s.gif->RestoreColorTables(true));
  EXPECT_EQ(s.show(4, 3), (std::vector<std::string>{"YYYY", "YGGY", "YYYY"})) << "restoring does not repaint";
  s.gif->Action(3);
  EXPECT_EQ(s.show(4, 3), (std::vector<std::string>{"RRRR", "RGGR", "RRRB"})) << "the next frame drawn";
  ASSERT_TRUE(s.gif->SetPalette(0, Array1<uint32_t>(1, {0, 0xFFFFFF, 0x00FF00, 0x0000FF})));
  EXPECT_EQ(s.show(4, 3), (std::vector<std::string>{"WWWW", "WGGW", "WWWB"}));
}

// Rebuilding the canvas with the same colours must give the same picture at every frame,
// through transparency, restore-to-background and restore-to-previous.
TEST(Palette, RebuiltCanvasMatchesTheComposedOne) {
  Stopped s(GifBuilder().header("GIF89a", 6, 2, 2, kColors)
                .gce(1, 0, 0).image(0, 0, 6, 2, Idx({"RKRKRK", "KRKRKR"}))
                .gce(2).image(1, 0, 2, 2, Idx({"GG", "GG"}))
                .gce(3, 0, 3).image(2, 0, 4, 1, Idx({"BBGG"}))
                .gce(1).image(5, 1, 1, 1, Idx({"G"})).trailer().bytes);
  Array1<uint32_t> same;
  ASSERT_TRUE(s.gif->GetPalette(0, same));
  for (int frame = 1; frame <= 4; ++frame) {
    const auto composed = s.show(6, 2);
    ASSERT_TRUE(s.gif->SetPalette(0, same));
    EXPECT_EQ(s.show(6, 2), composed) << "frame " << frame;
    s.gif->Action(3);
  }
}

TEST(Palette, ColourChangesKeepTheClockOnTime) {
  Host h;
  std::vector<int64_t> ticks;
  h.gif->FrameChanged = [&](int32_t&, bool& viaTimer) {
    if (viaTimer) ticks.push_back(h.clock.nowMs());
  };
  ASSERT_EQ(h.load(GifBuilder().header("GIF89a", 2, 1, 2, kColors)
                       .gce(1, 10).image(0, 0, 2, 1, {0, 1})
                       .gce(1, 10).image(0, 0, 2, 1, {1, 2})
                       .gce(1, 10).image(0, 0, 2, 1, {2, 3}).trailer().bytes),
            3);
  // A fade: new colours every 40 ms on frames of 100 ms. The first change comes before
  // the delayed decode, which it finishes, so playback starts at 0.
  Array1<uint32_t> entries(1, kColors);
  for (int t = 0; t < 600; t += 40) {
    for (auto& e : entries.raw()) e = (e + 0x010203) & 0xFFFFFF;
    ASSERT_TRUE(h.gif->SetPalette(0, entries));
    Array1<uint32_t> read;
    ASSERT_TRUE(h.gif->GetPalette(0, read));
    h.loop.advance(40);
  }
  EXPECT_EQ(ticks, (std::vector<int64_t>{100, 200, 300, 400, 500, 600}));
  EXPECT_EQ(h.gif->Action(), 1);

  h.gif->Action(2);
  const int presents = h.screen.presentCount();
  ASSERT_TRUE(h.gif->SetPalette(0, entries));
  EXPECT_EQ(h.gif->Action(), 2) << "a paused animation stays paused";
  EXPECT_GT(h.screen.presentCount(), presents) << "and shows the new colours";
}

TEST(Palette, CacheAndRestore) {
  Stopped s(GlobalAndLocal());
  auto& g = *s.gif;
  EXPECT_TRUE(g.CacheColorTables());
  EXPECT_FALSE(g.CacheColorTables()) << "the first copy stays";
  ASSERT_TRUE(g.SetPalette(2, Array1<uint32_t>(1, {5, 6})));
  EXPECT_TRUE(g.RestoreColorTables(false));
  EXPECT_EQ(Palette(g, 2), (Table{0x123456, 0x654321}));
  ASSERT_TRUE(g.SetPalette(0, Array1<uint32_t>(1, {1, 2, 3, 4})));
  EXPECT_TRUE(g.RestoreColorTables(false)) << "the same copy again";
  EXPECT_EQ(Palette(g, 0), kColors);
  EXPECT_TRUE(g.RestoreColorTables(true));
  EXPECT_FALSE(g.RestoreColorTables(false)) << "released";

  EXPECT_TRUE(g.CacheColorTables());
  ASSERT_TRUE(g.SetPalette(0, Array1<uint32_t>(1, {1, 2, 3, 4})));
  ASSERT_GT(s.load(GlobalAndLocal()), 0);
  EXPECT_FALSE(g.RestoreColorTables(false)) << "no cache survives into another animation";

  Host empty;
  EXPECT_TRUE(empty.gif->CacheColorTables()) << "nothing loaded: the empty store is copied";
}

}  // namespace
}  // namespace anigif_test
