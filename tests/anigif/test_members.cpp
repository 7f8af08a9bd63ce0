// Public members: the catalogue, the simple accessors, settings, pointer and mouse.
#include <cmath>

#include "anigif_fixture.h"
#include "host/props/property_store.h"

namespace anigif_test {
namespace {

// Two frames: the first fills the whole 499 by 281 screen, the second covers only a 10 by 10
// corner. Later tests rely on the 499 width for twips and scaling.
std::vector<uint8_t> TwoFrames() {
  return GifBuilder().header("GIF89a", 499, 281, 1).gce(1, 5).solid(0, 0, 499, 281, 1).gce(1, 5).solid(0, 0, 10, 10, 0).trailer().bytes;
}

// The catalogue holds 21 + 8 + 8 = 37 members, with the control itself first. Descriptions and
// parameter lists are compared byte for byte, so their wording must stay exactly as stored.
TEST(Members, CatalogueKeepsItsTextsAsStored) {
  const auto& m = anigif::Members();
  ASSERT_EQ(m.size(), 21u + 8u + 8u);
  EXPECT_STREQ(m.front().name, "AnimatedGIF");
  // Throws with the member's name when it is absent, so a missing entry fails the test by name
  // instead of reading past the list.
  auto find = [&](const char* name) -> const anigif::MemberInfo& {
    for (const auto& x : m)
      if (std::string(x.name) == name) return x;
    throw std::runtime_error(name);
  };
  EXPECT_STREQ(find("Loops").description, "The number of loops that will occur before animation stops. Zero will loop infintely");
  EXPECT_STREQ(find("Refresh").description, "Forces a complete repaint of a object");
  EXPECT_STREQ(find("CacheColorTables").description,
               "Have control save GIF color tables in preparation of callig SetPalette and later restoring original palette");
  EXPECT_STREQ(find("MinFrameDelay").parameters, "Delay");
  EXPECT_STREQ(find("RemoteLoadComplete").parameters, "gifWidth, gifHeight, Cancel");
}

// Each step runs a setter and checks the getter. It then checks that exactly one notice with the
// given name was raised, or none at all when the notice is null. For example, MinFrameDelay raises
// 5 to 10 and lowers 40000 to 32700, while Loops 40000 keeps 40000 but caps loopsRemaining at
// 32767.
TEST(Members, Accessors) {
  Host h;
  auto& g = *h.gif;
  struct Step { const char* what; std::function<void()> act; std::function<bool()> check; const char* notice; };
  const Step steps[] = {
      {"MinFrameDelay 5 stores 10", [&] { g.MinFrameDelay(5); }, [&] { return g.MinFrameDelay() == 10; }, "Delay"},
      {"MinFrameDelay 40000 stores 32700", [&] { g.MinFrameDelay(40000); }, [&] { return g.MinFrameDelay() == 32700; }, "Delay"},
      {"MinFrameDelay 75", [&] { g.MinFrameDelay(75); }, [&] { return g.MinFrameDelay() == 75; }, "Delay"},
      {"MinFrameDelay 75 again: no notice", [&] { g.MinFrameDelay(75); }, [&] { return true; }, nullptr},
      {"DelayAnimation 4 ignored", [&] { g.DelayAnimation(4); }, [&] { return g.DelayAnimation() == 1; }, nullptr},
      {"DelayAnimation -1 ignored", [&] { g.DelayAnimation(-1); }, [&] { return g.DelayAnimation() == 1; }, nullptr},
      {"DelayAnimation 0", [&] { g.DelayAnimation(0); }, [&] { return g.DelayAnimation() == 0; }, "DelayAnimation"},
      {"SteppedDelay -20 gives 0", [&] { g.SteppedDelay(-20); }, [&] { return g.SteppedDelay() == 0; }, "SteppedDelay"},
      {"SteppedDelay 0 still notices", [&] { g.SteppedDelay(0); }, [&] { return g.SteppedDelay() == 0; }, "SteppedDelay"},
      {"Loops -3 counts as 3", [&] { g.Loops(-3); }, [&] { return g.Loops() == 3 && Inside(g).loopsRemaining == 3; }, "Loops"},
      {"Loops 40000 keeps both fields in step", [&] { g.Loops(40000); },
       [&] { return g.Loops() == 40000 && Inside(g).loopsRemaining == 32767; }, "Loops"},
      {"FrameCount 7 changes nothing", [&] { g.FrameCount(7); }, [&] { return g.FrameCount() == 0; }, nullptr},
      {"LoopsRemaining with nothing loaded", [&] { g.Loops(0); }, [&] { return g.LoopsRemaining() == 0; }, "Loops"},
      {"MousePointer 2", [&] { g.MousePointer(2); }, [&] { return g.MousePointer() == 2; }, "MousePointer"},
      {"MousePointer 40000 dropped", [&] { g.MousePointer(40000); }, [&] { return g.MousePointer() == 2; }, "MousePointer"},
      // The base takes 0..15 and 99 only, so no kind it holds is negative.
      {"MousePointer -1 refused by the base", [&] { g.MousePointer(-1); }, [&] { return g.MousePointer() == 2; },
       "MousePointer"},
      {"MouseIcon none resets the pointer", [&] { g.MouseIcon(nullptr); }, [&] { return g.MousePointer() == 0; }, "MouseIcon"},
      {"Enabled false", [&] { g.Enabled(false); }, [&] { return !g.Enabled(); }, "Enabled"},
  };
  // The steps share one control, so each check sees the state the earlier steps left behind.
  for (const auto& s : steps) {
    const size_t before = h.notices.size();
    s.act();
    EXPECT_TRUE(s.check()) << s.what;
    if (s.notice) {
      ASSERT_EQ(h.notices.size(), before + 1) << s.what;
      EXPECT_EQ(h.notices.back(), s.notice) << s.what;
    } else {
      EXPECT_EQ(h.notices.size(), before) << s.what;
    }
  }
  // INT32_MIN has no positive counterpart, so it throws instead of being stored. The expected 0 is
  // the value left by the earlier step that set Loops to 0.
  EXPECT_THROW(g.Loops(INT32_MIN), host::Error);
  EXPECT_EQ(g.Loops(), 0) << "nothing stored";
}

// Once loaded, the sizes are in twips at 15 per pixel: 499 * 15 = 7485 and 281 * 15 = 4215.
TEST(Members, LoadedAccessors) {
  Host h(100, 100);
  auto& g = *h.gif;
  ASSERT_EQ(h.load(TwoFrames()), 2);
  EXPECT_EQ(g.FrameCount(), 2) << "counted while frame 2 waits for the delayed decode";
  EXPECT_EQ(g.ActualWidth(), 7485) << "499 pixels in twips at 96 dpi";
  EXPECT_EQ(g.ActualHeight(), 4215);
  EXPECT_EQ(g.LoopsRemaining(), INT32_MAX);
  // With the control 100 pixels wide, AutoSize scales the animation to that width. The height
  // becomes round(281 * 100 / 499) = round(56.3) = 56 pixels, which is 840 twips.
  g.AutoSize(true);  // Stretch 1: the control takes the scaled animation's size
  EXPECT_EQ(g.Stretch(), 1);
  EXPECT_TRUE(g.AutoSize());
  EXPECT_EQ(h.form->control("g")->height(), int32_t(std::lround(281.0 * (100.0 / 499.0))) * 15);
}

// With everything at its defaults, only the stream's key is written. Stretch 2 together with
// AutoSize is stored as one number, 2 | 8 = 10.
TEST(Settings, WriteStoresOnlyWhatDiffersFromTheDefaults) {
  Host h;
  host::props::PropertyStore store;
  Inside(h.gif).WriteProperties(store);
  EXPECT_EQ(store.keys(), std::vector<std::string>{"gif"});
  h.gif->Stretch(2);
  h.gif->AutoSize(true);
  Inside(h.gif).WriteProperties(store);
  EXPECT_EQ(store.readInt32("Stretch", 1), 10);
}

// Stored values pass through the same limits the setters apply. DelayLoad -1 reads as 1, StepDelay
// -5 as 0, and Delay -100 as 10. Loops keeps 70000, while LoopsRemaining stops at 32767.
TEST(Settings, RestoreReadsTheKeysAndLoads) {
  host::props::PropertyStore store;
  store.write("GIF", host::props::ByteArray{1, TwoFrames()});
  store.write("DelayLoad", int32_t{-1});
  store.write("StepDelay", int32_t{-5});
  store.write("Delay", int32_t{-100});
  store.write("Loops", int32_t{70000});
  store.write("BkgFill", int32_t{0x00123456});
  Host h;
  Inside(h.gif).ReadProperties(store);
  auto& g = *h.gif;
  EXPECT_EQ(g.DelayAnimation(), 1) << "-1 reads as 1";
  EXPECT_EQ(g.SteppedDelay(), 0) << "a negative step reads as the setter takes it";
  EXPECT_EQ(g.MinFrameDelay(), 10) << "so does a negative minimum delay";
  EXPECT_EQ(g.BackColor(), 0x00123456u);
  EXPECT_EQ(g.FrameCount(), 2);
  EXPECT_EQ(g.Loops(), 70000);
  EXPECT_EQ(g.LoopsRemaining(), 32767);
  EXPECT_TRUE(h.notices.empty()) << "no setter runs during the restore";
}

// One bad stored value at a time, beside a good stream: the key reads as its default
// and the restore goes on to load.
TEST(Settings, BadStoredValuesReadAsTheirDefaults) {
  using host::props::ByteArray;
  using host::props::Value;
  // A byte array stored under keys that hold numbers, so each of those keys reads a value of the
  // wrong kind.
  const ByteArray bytes{1, {1, 2, 3}};
  struct Case {
    const char* key;
    Value stored;
    // Projects the getter onto a single int64 so that every case compares one number.
    std::function<int64_t(ucAniGIF&)> read;
    int64_t want;
  };
  // Each bad value falls back to its key's default. A bad GIF key keeps the stream already held,
  // so two frames remain. Delay falls back to 50, but 99999 is capped at 32767, not the setter's
  // 32700. BkgFill falls back to 0x8000000F.
  const std::vector<Case> cases = {
      {"GIF", int32_t{5}, [](ucAniGIF& g) { return g.FrameCount(); }, 2},  // the current stream
      {"GIF", ByteArray{INT32_MAX - 1, {1, 2, 3}}, [](ucAniGIF& g) { return g.FrameCount(); }, 2},
      {"Delay", bytes, [](ucAniGIF& g) { return g.MinFrameDelay(); }, 50},
      {"Delay", int32_t{99999}, [](ucAniGIF& g) { return g.MinFrameDelay(); }, 32767},
      {"Stretch", bytes, [](ucAniGIF& g) { return g.Stretch() | (g.AutoSize() ? 8 : 0); }, 1},
      {"DelayLoad", bytes, [](ucAniGIF& g) { return g.DelayAnimation(); }, 1},
      {"Mirror", bytes, [](ucAniGIF& g) { return g.Mirrored(); }, 0},
      {"Enabled", bytes, [](ucAniGIF& g) { return g.Enabled(); }, true},
      {"MouseIcon", int32_t{3}, [](ucAniGIF& g) { return g.MouseIcon() != nullptr; }, false},
      {"MousePointer", int16_t{77}, [](ucAniGIF& g) { return g.MousePointer(); }, 0},
      {"MousePointer", int32_t{40000}, [](ucAniGIF& g) { return g.MousePointer(); }, 0},
      {"BkgFill", int32_t{0x12345678}, [](ucAniGIF& g) { return g.BackColor(); }, 0x8000000F},
      {"BkgFill", bytes, [](ucAniGIF& g) { return g.BackColor(); }, 0x8000000F},
      {"BkgUsed", bytes, [](ucAniGIF& g) { return g.BackStyle(); }, 0},
      {"StepDelay", bytes, [](ucAniGIF& g) { return g.SteppedDelay(); }, 0},
      {"OffsetX", bytes, [](ucAniGIF& g) { return g.OffsetX(); }, 0},
      {"OffsetY", bytes, [](ucAniGIF& g) { return g.OffsetY(); }, 0},
      {"Loops", bytes, [](ucAniGIF& g) { return g.Loops(); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // A fresh host for every case, so one bad key cannot leak into the next.
    Host h;
    const auto stream = TwoFrames();
    // Sets the stream directly, without loading it, so that a rejected GIF key has a current
    // stream to fall back on.
    Inside(h.gif).gifBytes.resize(int32_t(stream.size()));
    Inside(h.gif).gifBytes.raw() = stream;
    // Without this colour, a BkgFill that read as its default would look no different from one
    // never read.
    h.gif->BackColor(0x00123456);  // a colour of its own, so that the default shows
    host::props::PropertyStore store;
    // Every other key gets a good stream beside it, so the restore still has something to load.
    if (std::string(c.key) != "GIF") store.write("GIF", ByteArray{1, stream});
    store.write(c.key, c.stored);
    EXPECT_NO_THROW(Inside(h.gif).ReadProperties(store));
    EXPECT_EQ(c.read(*h.gif), c.want);
    EXPECT_EQ(h.gif->FrameCount(), 2) << "the restore went on to load";
  }
  // The last position a 32-bit bound can name is taken; the stream then does not start
  // at position 1 and does not load.
  Host h;
  host::props::PropertyStore store;
  store.write("GIF", ByteArray{INT32_MAX - 2, {1, 2, 3}});
  Inside(h.gif).ReadProperties(store);
  // This host was given no stream beforehand, so nothing is loaded and the count stays 0.
  EXPECT_EQ(h.gif->FrameCount(), 0);
}

// The handler scales by 15 into container units, giving 159.6 and -0.5, and then floors them. That
// yields 159, and -1 rather than 0, so the rounding is a floor and not a truncation toward zero.
TEST(Mouse, PositionsAreFlooredInContainerUnits) {
  Host h;
  std::vector<std::pair<float, float>> seen;
  h.gif->MouseMove = [&](int16_t&, int16_t&, float& x, float& y) { seen.push_back({x, y}); };
  Inside(h.gif).OnMouseMove(1, 0, 159.6f / 15, -0.5f / 15);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 159.0f);
  EXPECT_EQ(seen[0].second, -1.0f);
}

// Transparent index 0 on a frame made only of index 0 leaves nothing visible, yet the control at
// (20, 20) on a 40 by 40 form is still hit.
TEST(Mouse, ClicksReachTheWindowUnlessDisabled) {
  Host h(40, 40);
  // A frame that is transparent everywhere: the click still lands on the control.
  ASSERT_EQ(h.load(GifBuilder().header("GIF89a", 4, 4, 1).gce(1, 0, 0).solid(0, 0, 4, 4, 0).trailer().bytes), 1);
  int clicks = 0, moves = 0;
  h.gif->Click = [&] { ++clicks; };
  h.gif->MouseMove = [&](int16_t&, int16_t&, float&, float&) { ++moves; };
  using T = host::display::InputEvent::Type;
  // The event goes through the form's dispatch rather than straight to the control, so hit testing
  // and the Enabled check both run.
  auto send = [&](T t) {
    host::display::InputEvent e;
    e.type = t;
    e.x = 20;
    e.y = 20;
    e.button = 1;
    h.form->dispatch(e);
  };
  send(T::MouseMove);
  send(T::MouseDown);
  send(T::MouseUp);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(moves, 1);
  // Once the control is disabled, the same three events reach neither handler, and both counts
  // stay at 1.
  h.gif->Enabled(false);
  send(T::MouseMove);
  send(T::MouseDown);
  send(T::MouseUp);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(moves, 1);
}

}  // namespace
}  // namespace anigif_test
