// Frames decoded when needed: an animation held within a tiny strip budget, so that every
// frame goes through the frame store, against the same animation decoded whole. Whatever
// a program can observe must be the same: the pictures, the frame numbers, the events,
// the exported pictures, the palettes.
#include <filesystem>
#include <set>

#include "anigif_fixture.h"
#include "host/gdi/gdi.h"

namespace anigif_test {
namespace {

namespace fs = std::filesystem;

// The strip budget for the loads made while it lives.
class Budget {
 public:
  explicit Budget(int64_t bytes) : saved_(ucAniGIF::frameStripBudget) { ucAniGIF::frameStripBudget = bytes; }
  ~Budget() { ucAniGIF::frameStripBudget = saved_; }

 private:
  int64_t saved_;
};

// One animation in two controls: decoded whole, and frame by frame within a budget of one
// byte (two slots).
struct Twins {
  Host whole, parts;
  std::vector<std::string> wholeEvents, partsEvents;
  Twins(int width, int height) : whole(width, height), parts(width, height) {
    auto record = [](std::vector<std::string>& to) {
      return [&to](int32_t& i, bool& viaTimer) { to.push_back(std::to_string(i) + (viaTimer ? "t" : "f")); };
    };
    whole.gif->FrameChanged = record(wholeEvents);
    parts.gif->FrameChanged = record(partsEvents);
  }
  int32_t load(const std::vector<uint8_t>& bytes) {
    const int32_t a = whole.load(bytes);
    Budget tiny(1);
    const int32_t b = parts.load(bytes);
    EXPECT_EQ(a, b) << "the load's result";
    return a;
  }
  template <typename F>
  void both(F f) {
    f(whole);
    f(parts);
  }
  // The first pixel where the two screens differ, or an empty string.
  std::string screenDifference() const {
    const auto& a = whole.screen;
    for (int y = 0; y < a.heightPx(); ++y)
      for (int x = 0; x < a.widthPx(); ++x)
        if (a.pixel(x, y) != parts.screen.pixel(x, y))
          return "at (" + std::to_string(x) + ", " + std::to_string(y) + "): whole " + std::to_string(a.pixel(x, y)) +
                 ", parts " + std::to_string(parts.screen.pixel(x, y));
    return "";
  }
  std::vector<uint8_t> exported(Host& h) {
    auto picture = h.gif->AnimatedGIF();
    return picture ? picture->bytes() : std::vector<uint8_t>{};
  }
  void expectSame(const std::string& when, bool withExport = true) {
    SCOPED_TRACE(when);
    ASSERT_EQ(whole.gif->CurrentFrame(), parts.gif->CurrentFrame());
    EXPECT_EQ(screenDifference(), "");
    if (withExport) {
      EXPECT_EQ(exported(whole), exported(parts)) << "the exported picture of frame " << whole.gif->CurrentFrame();
    }
    EXPECT_EQ(wholeEvents, partsEvents);
  }
};

struct Animation {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Restore to previous over transparent and partial frames, a chain of them in a row, and a
// frame cleared to the background between: the disposals that need the canvas saved and
// put back.
std::vector<uint8_t> DisposalChain() {
  const std::vector<uint32_t> colors = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  auto pattern = [](int w, int h, int seed) {
    std::vector<uint8_t> v(size_t(w * h));
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint8_t((i * 7 + size_t(seed)) % 4);
    return v;
  };
  GifBuilder b;
  b.header("GIF89a", 12, 9, 2, colors).loops(0);
  b.gce(1, 5, 0).image(0, 0, 12, 9, pattern(12, 9, 1));
  b.gce(3, 5, 0).image(2, 1, 6, 5, pattern(6, 5, 2));
  b.gce(3, 5, 1).image(5, 3, 7, 6, pattern(7, 6, 3));
  b.gce(2, 5, 2).image(1, 4, 5, 4, pattern(5, 4, 4));
  b.gce(1, 5).image(3, 0, 4, 9, pattern(4, 9, 5), 2, {0x101010, 0x202020, 0x303030, 0x404040});
  b.gce(3, 5, 3).image(0, 0, 12, 2, pattern(12, 2, 6), 0, {}, true);
  return b.trailer().bytes;
}

// Frame 2 breaks off in row 2, frame 3 gives no rows at all (a minimum code size of 12),
// frame 4 is whole: the damaged frame is reached late, after frames were shown.
std::vector<uint8_t> DamagedLater() {
  const std::vector<uint32_t> colors = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  auto green = GifBuilder::Codes(std::vector<uint8_t>(24, 2));
  green[9] = 256;
  green[10] = 300;  // an undefined code right after a clear, in row 2
  GifBuilder b;
  b.header("GIF89a", 4, 6, 2, colors).gce(1, 10).solid(0, 0, 4, 6, 1).gce(1, 10).imageCodes(0, 0, 4, 6, green)
      .gce(1, 10).imageCodes(0, 0, 4, 6, GifBuilder::Codes(std::vector<uint8_t>(24, 3)), 12)
      .gce(1, 10).solid(1, 1, 2, 2, 3).trailer();
  return b.bytes;
}

std::vector<Animation> Animations() {
  std::vector<Animation> out = {{"restore-to-previous chain", DisposalChain()}, {"damaged later", DamagedLater()}};
  out.push_back({"scene", ReadFile(UMBREX_SOURCE_DIR "/assets/scene.gif")});
  for (const char* dir : {"/corpus/peterdn/gifs", "/corpus/blink/resources"}) {
    if (!fs::exists(SharedDir() + dir)) continue;
    std::set<fs::path> files;
    for (const auto& e : fs::directory_iterator(SharedDir() + dir))
      if (e.path().extension() == ".gif") files.insert(e.path());
    for (const auto& p : files) out.push_back({p.filename().string(), ReadFile(p.string())});
  }
  for (const char* name : {"animated-red-blue.gif", "muybridge.gif", "hippopotamus.interlaced.truncated.gif"}) {
    const std::string p = SharedDir() + "/corpus/wuffs/test/data/" + name;
    if (fs::exists(p)) out.push_back({name, ReadFile(p)});
  }
  return out;
}

// Every frame stepped to, twice round, in every mirroring: the same pictures, frame
// numbers, events and exports; and the frame count of the parse, less the frames found
// undecodable on the way.
TEST(FrameStore, SteppedFramesShowAsWhenDecodedWhole) {
  for (const Animation& a : Animations()) {
    for (int mirror = 0; mirror < 4; ++mirror) {
      SCOPED_TRACE(a.name + ", mirrored " + std::to_string(mirror));
      Twins t(48, 36);
      t.both([&](Host& h) { h.gif->Mirrored(mirror); });
      if (t.load(a.bytes) == 0) break;
      t.both([](Host& h) { h.gif->Action(2); });
      t.expectSame("after the load");
      const int32_t steps = 2 * t.whole.gif->FrameCount() + 1;
      for (int32_t s = 0; s < steps && !HasFatalFailure(); ++s) {
        t.both([](Host& h) { h.gif->Action(3); });
        t.expectSame("step " + std::to_string(s + 1));
      }
      EXPECT_EQ(t.whole.gif->FrameCount(), t.parts.gif->FrameCount()) << "after two passes";
    }
  }
}

// Played by the clock, with the next frame decoded ahead on the store's thread, the
// mirroring changed twice (frames not decoded yet must take both changes) and the palette
// replaced half-way: the same screens tick by tick.
TEST(FrameStore, PlayedFramesShowAsWhenDecodedWhole) {
  for (const Animation& a : Animations()) {
    SCOPED_TRACE(a.name);
    Twins t(40, 30);
    if (t.load(a.bytes) == 0) continue;
    int32_t exportedFrame = 0;
    for (int ms = 10; ms <= 3000; ms += 10) {
      t.both([](Host& h) { h.loop.advance(10); });
      if (ms == 500) t.both([](Host& h) { h.gif->Mirrored(1); });
      if (ms == 1000) t.both([](Host& h) { h.gif->Mirrored(3); });
      if (ms == 2000)
        t.both([](Host& h) {
          anigif::Array1<uint32_t> entries;
          if (h.gif->GetPalette(0, entries)) {
            for (int32_t i = entries.lbound(); i <= entries.ubound(); ++i) entries(i) ^= 0x00FFFFFF;
            h.gif->SetPalette(0, entries);
          }
        });
      // The export decodes whatever waits: only once the delayed decode is through.
      const bool changed = ms > 20 && t.whole.gif->CurrentFrame() != exportedFrame;
      if (changed) exportedFrame = t.whole.gif->CurrentFrame();
      t.expectSame(std::to_string(ms) + " ms", changed);
      if (HasFatalFailure()) break;
    }
  }
}

// Members that reach frames the store has not decoded: the palette of the last frame, its
// export once stepped to, and a stop and restart.
TEST(FrameStore, PaletteAndExportOfFramesNotDecodedYet) {
  const auto bytes = DisposalChain();
  Twins t(24, 18);
  ASSERT_EQ(t.load(bytes), 6);
  t.both([](Host& h) { h.gif->Action(2); });
  anigif::Array1<uint32_t> a, b;
  ASSERT_TRUE(t.whole.gif->GetPalette(5, a));
  ASSERT_TRUE(t.parts.gif->GetPalette(5, b));
  EXPECT_EQ(a.raw(), b.raw());
  for (int32_t i = a.lbound(); i <= a.ubound(); ++i) a(i) = 0x00FF8000 + uint32_t(i);
  t.both([&](Host& h) { h.gif->SetPalette(5, a); });
  for (int s = 0; s < 5; ++s) t.both([](Host& h) { h.gif->Action(3); });
  t.expectSame("on frame 6 with its table replaced before it was decoded");
  t.both([](Host& h) { h.gif->Action(0); });
  t.expectSame("stopped");
  t.both([](Host& h) { h.gif->Action(4); });
  t.expectSame("restarted");
}

// A frame that turns out undecodable is counted out when it is reached: the parse's count
// until then, playback going on over the rest after.
TEST(FrameStore, AnUndecodableFrameIsCountedOutWhenReached) {
  Host h(8, 12);
  Budget tiny(1);
  ASSERT_EQ(h.load(DamagedLater()), 4);
  std::vector<int> shown;
  h.gif->FrameChanged = [&](int32_t& i, bool&) { shown.push_back(i); };
  h.loop.advance(20);
  EXPECT_EQ(h.gif->FrameCount(), 4) << "not reached yet";
  h.loop.advance(100);
  EXPECT_EQ(h.gif->CurrentFrame(), 2);
  h.loop.advance(100);
  EXPECT_EQ(h.gif->FrameCount(), 3) << "frame 3 left when it was reached";
  EXPECT_EQ(h.gif->CurrentFrame(), 3) << "the frame after it is on show";
  h.loop.advance(200);
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 1})) << "FrameChanged names the frame shown before";
  EXPECT_EQ(h.gif->Action(), 1);
}

// A release or a load while the next frame is being decoded ahead, and a handler that
// destroys the control with a decode in flight: nothing is left behind or touched after
// (the sanitizer build watches the memory).
TEST(FrameStore, ReleaseAndDestructionWithADecodeInFlight) {
  const auto scene = ReadFile(UMBREX_SOURCE_DIR "/assets/scene.gif");
  const int baseline = host::gdi::LiveObjectCount();
  {
    Host h(40, 30);
    Budget tiny(1);
    ASSERT_GT(h.load(scene), 1);
    h.loop.advance(20);
    int ticks = 0;
    h.gif->FrameChanged = [&](int32_t&, bool&) {
      if (++ticks == 3) h.load(DisposalChain());  // the scene's next frame is on its way
    };
    h.loop.advance(1000);
    EXPECT_EQ(h.gif->FrameCount(), 6);
    h.gif->FrameChanged = [&](int32_t&, bool&) { h.form.reset(); };
    h.loop.advance(1000);
    EXPECT_EQ(h.form, nullptr);
  }
  EXPECT_EQ(host::gdi::LiveObjectCount(), baseline);
}

}  // namespace
}  // namespace anigif_test
