// The screen-saver window on a headless 1920x1080 screen at 96 dpi, with a virtual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "anigif/core/internals.h"
#include "app/UmbrexSS.h"
#include "app/scene.h"
#include "host/display/display.h"
#include "host/forms/forms.h"

namespace {

using namespace host;
using host::display::InputEvent;

// A clock running `rate` times as fast as another: a wall clock that drifts.
struct ScaledClock : loop::Clock {
  const loop::Clock& base;
  double rate;
  ScaledClock(const loop::Clock& b, double r) : base(b), rate(r) {}
  int64_t nowMs() const override { return int64_t(double(base.nowMs()) * rate); }
};

struct Scene {
  display::HeadlessDisplay screen;
  loop::VirtualClock clock;
  loop::MessageLoop loop{clock};
  ScaledClock wallRate;
  loop::FollowingWallClock wall;
  forms::Form form;
  umbrex::UmbrexSS window;

  explicit Scene(loop::WallTime start, int width = 1920, int height = 1080, bool windowMemory = false,
                 double wallRate_ = 1.0)
      : screen(width, height, 96, windowMemory), wallRate(clock, wallRate_), wall(wallRate, start),
        form(umbrex::UmbrexSSDesign(), screen, loop), window(form, wall) {
    anigif::ucAniGIF::Register();
    form.load();
  }
  anigif::ucAniGIF& gif() {
    return dynamic_cast<anigif::ucAniGIF&>(form.get<forms::UserControlSite>("ucAniGIF1").instance());
  }
  forms::Control& c(const char* name) { return *form.control(name); }
  std::string label(const char* name) { return form.get<forms::Label>(name).caption(); }
  void move(int x, int y) {
    InputEvent e;
    e.type = InputEvent::Type::MouseMove;
    e.x = x;
    e.y = y;
    form.dispatch(e);
  }
};

const loop::WallTime kEvening{2025, 2, 1, 21, 3, 6};

TEST(UmbrexSS, LaysOutTheSceneInTwipsAfterLoad) {
  anigif::ucAniGIF::Register();
  Scene s(kEvening);
  EXPECT_EQ(s.form.screenWidthTwips(), 28800);
  EXPECT_EQ(s.form.screenHeightTwips(), 16200);
  struct Want { const char* name; int32_t left, top, width, height; } want[] = {
      // 103 x 159 pixels at 15 twips each; 14400 - 772.5 rounds to the even 13628.
      {"Image2", 13628, 0, 1545, 2385},
      {"Label1", 13628 - 2300, 400, 2300, 500},
      {"Label2", 13628 + 1545, 400, 2300, 500},
      {"Text1", 4680, 16200 + 1000, 75, 195},
      {"ucAniGIF1", 0, 0, 28800, 16200},
  };
  for (const auto& w : want) {
    SCOPED_TRACE(w.name);
    auto& c = s.c(w.name);
    EXPECT_EQ(c.left(), w.left);
    EXPECT_EQ(c.top(), w.top);
    EXPECT_EQ(c.width(), w.width);
    EXPECT_EQ(c.height(), w.height);
  }
  EXPECT_FALSE(s.c("Image1").visible()) << "the 1st is not a fifth day";
  EXPECT_FALSE(s.screen.cursorVisible());
  EXPECT_EQ(s.screen.cursorCounter(), -1);
  EXPECT_EQ(s.form.focus(), &s.c("Text1"));
}

TEST(UmbrexSS, ClockAndDateAreWrittenOncePerSecond) {
  Scene s(kEvening);
  EXPECT_EQ(s.label("Label1"), "21:03:06") << "the first picture has the time";
  EXPECT_EQ(s.label("Label2"), "01/02/2025");
  // The labels' text is light on black: the first picture has more than a black bar there.
  const auto light = [&s](const char* name) {
    auto& c = s.c(name);
    int count = 0;
    for (int y = s.form.toPixels(c.top()); y < s.form.toPixels(c.top() + c.height()); ++y)
      for (int x = s.form.toPixels(c.left()); x < s.form.toPixels(c.left() + c.width()); ++x)
        count += (s.screen.pixel(x, y) & 0xFF) > 0x80;
    return count;
  };
  EXPECT_GT(light("Label1"), 50);
  EXPECT_GT(light("Label2"), 50);
  s.loop.advance(999);
  EXPECT_EQ(s.label("Label1"), "21:03:06");
  s.loop.advance(1);
  EXPECT_EQ(s.label("Label1"), "21:03:07");
  EXPECT_EQ(s.label("Label2"), "01/02/2025");
  s.loop.advance(3000);
  EXPECT_EQ(s.label("Label1"), "21:03:10");
}

TEST(UmbrexSS, LargePictureOnlyOnFifthDaysDecidedAtStart) {
  {
    Scene s({2025, 3, 10, 12, 0, 0});
    auto& image1 = s.c("Image1");
    ASSERT_TRUE(image1.visible());
    // 711 x 361 pixels = 10665 x 5415 twips, centred on 28800 x 16200.
    EXPECT_EQ(image1.left(), 9068);  // 14400 - 5332.5, half to even
    EXPECT_EQ(image1.top(), 5392);   // 8100 - 2707.5, half to even
  }
  for (int day : {11, 31}) {
    Scene s({2025, 3, day, 12, 0, 0});
    EXPECT_FALSE(s.c("Image1").visible()) << day;
  }
  Scene late({2025, 3, 14, 23, 59, 58});
  late.loop.advance(5000);
  EXPECT_EQ(late.label("Label2"), "15/03/2025");
  EXPECT_FALSE(late.c("Image1").visible()) << "the day is tested once, at start";
}

TEST(UmbrexSS, SixthMouseMovementEndsTheProgram) {
  Scene s(kEvening);
  for (int i = 1; i <= 5; ++i) {
    s.move(100 + i, 500);
    ASSERT_FALSE(s.form.ended()) << "movement " << i;
    EXPECT_EQ(s.form.get<forms::TextBox>("Text1").text(), std::to_string(i));
  }
  s.move(200, 500);
  EXPECT_TRUE(s.form.ended());
}

TEST(UmbrexSS, KeyEndsThroughUnloadWithThePointerShownAgain) {
  Scene s(kEvening);
  InputEvent key;
  key.type = InputEvent::Type::KeyDown;
  key.keyCode = 'A';
  s.form.dispatch(key);
  EXPECT_TRUE(s.form.ended());
  EXPECT_TRUE(s.screen.cursorVisible());
  EXPECT_EQ(s.screen.cursorCounter(), 0);
  EXPECT_TRUE(s.loop.quitting());
}

TEST(UmbrexSS, ClickOnTheAnimationEndsAtOnce) {
  Scene s(kEvening);
  InputEvent e;
  e.x = 960;
  e.y = 900;  // a transparent part of the animation still takes the click
  e.button = 1;
  e.type = InputEvent::Type::MouseDown;
  s.form.dispatch(e);
  EXPECT_FALSE(s.form.ended());
  e.type = InputEvent::Type::MouseUp;
  s.form.dispatch(e);
  EXPECT_TRUE(s.form.ended());
  EXPECT_FALSE(s.screen.cursorVisible()) << "ending skips the unload handler";
}

TEST(UmbrexSS, StoredAnimationIsRestoredAndPlayingBeforeTheLoadHandler) {
  anigif::ucAniGIF::Register();
  display::HeadlessDisplay screen(1920, 1080, 96);
  loop::VirtualClock clock;
  loop::MessageLoop loop(clock);
  loop::FollowingWallClock wall(clock, kEvening);
  forms::Form form(umbrex::UmbrexSSDesign(), screen, loop);
  umbrex::UmbrexSS window(form, wall);
  int32_t actionAtLoad = -1;
  auto handler = form.onLoad;
  form.onLoad = [&] {
    auto& g = dynamic_cast<anigif::ucAniGIF&>(form.get<forms::UserControlSite>("ucAniGIF1").instance());
    actionAtLoad = g.Action();
    handler();
  };
  form.load();
  auto& g = dynamic_cast<anigif::ucAniGIF&>(form.get<forms::UserControlSite>("ucAniGIF1").instance());
  EXPECT_EQ(actionAtLoad, 1);
  EXPECT_EQ(g.FrameCount(), 15);
  EXPECT_EQ(g.ActualWidth(), 499 * 15);
  EXPECT_EQ(g.ActualHeight(), 281 * 15);
  EXPECT_EQ(g.Loops(), 0);
  EXPECT_EQ(g.MinFrameDelay(), 75);
  EXPECT_EQ(g.SteppedDelay(), 100);
  EXPECT_EQ(g.DelayAnimation(), 0);
  EXPECT_EQ(g.Stretch(), 1);
  EXPECT_EQ(g.BackColor(), 0x8000000Fu);
  // Ten frames a second: one pass in 1.5 s.
  loop.advance(1500);
  EXPECT_EQ(g.CurrentFrame(), 1);
  loop.advance(100);
  EXPECT_EQ(g.CurrentFrame(), 2);
}

// A daemon's preview window: the scene is laid out as on the screen the window is on,
// with the window's proportions, and shown scaled down, so that it is the screen in
// miniature; where the screen's size is not known, on the smallest screen the scene fits
// (800 x 600 for 4:3), so that everything lies on it. A window at least 800 x 450 is
// laid out at its own size, as a window of our own is.
TEST(UmbrexSS, SmallDaemonWindowsAreLaidOutAsTheirScreen) {
  anigif::ucAniGIF::Register();
  struct Case { int width, height, screenWidth, screenHeight, laidOutWidth, laidOutHeight; } cases[] = {
      {636, 357, 1920, 1080, 1925, 1080},  // XScreenSaver's settings
      {320, 240, 0, 0, 800, 600},
      {1920, 1080, 3840, 2160, 1920, 1080},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    display::HeadlessDisplay screen(c.width, c.height, 96);
    if (c.screenWidth) screen.setScreenSize(c.screenWidth, c.screenHeight);
    loop::VirtualClock clock;
    loop::MessageLoop loop(clock);
    loop::FollowingWallClock wall(clock, kEvening);
    forms::Form form(umbrex::UmbrexSSDesign(), screen, loop);
    umbrex::UmbrexSS window(form, wall);
    window.FitSmallWindows();
    form.load();
    ASSERT_EQ(form.screenWidthTwips(), c.laidOutWidth * 15);
    ASSERT_EQ(form.screenHeightTwips(), c.laidOutHeight * 15);
    EXPECT_GE(form.control("Label1")->left(), 0);
    EXPECT_LE(form.control("Label2")->left() + form.control("Label2")->width(), form.screenWidthTwips());
    EXPECT_EQ(form.control("ucAniGIF1")->width(), form.screenWidthTwips());
    EXPECT_EQ(form.control("ucAniGIF1")->height(), form.screenHeightTwips());
    // Image2, dark blue at its top left, shown at the top centre of the window.
    const uint32_t shown = screen.pixel(c.width / 2 - 51 * c.width / c.laidOutWidth + 1, 1);
    EXPECT_LT(shown >> 16, 0x30u) << std::hex << shown;
    EXPECT_GT(shown & 0xFF, 0x20u) << std::hex << shown;
  }
}

TEST(UmbrexSS, CounterReadsTheLeadingNumberOfTheText) {
  EXPECT_EQ(umbrex::LeadingNumber(""), 0);
  EXPECT_EQ(umbrex::LeadingNumber("5"), 5);
  EXPECT_EQ(umbrex::LeadingNumber(" 12abc"), 12);
  EXPECT_EQ(umbrex::LeadingNumber("x1"), 0);
  EXPECT_EQ(umbrex::Format00(7), "07");
  EXPECT_EQ(umbrex::Format00(2025), "2025");
}

TEST(UcAniGIF, NewInstanceHasItsDefaults) {
  display::HeadlessDisplay screen(640, 480);
  loop::VirtualClock clock;
  loop::MessageLoop loop(clock);
  anigif::ucAniGIF::Register();
  forms::FormDesign design;
  forms::ControlDesign d;
  d.kind = forms::ControlKind::User;
  d.userType = "ucAniGIF";
  d.name = "g";
  d.width = 1500;
  d.height = 1500;
  design.controls.push_back(d);
  forms::Form form(design, screen, loop);
  form.load();
  auto& g = dynamic_cast<anigif::ucAniGIF&>(form.get<forms::UserControlSite>("g").instance());
  EXPECT_EQ(g.MinFrameDelay(), 50);
  EXPECT_EQ(g.Stretch(), 1);
  EXPECT_FALSE(g.AutoSize());
  EXPECT_EQ(g.DelayAnimation(), 1);
  EXPECT_EQ(g.Mirrored(), 0);
  EXPECT_EQ(g.SteppedDelay(), 0);
  EXPECT_EQ(g.Loops(), 0);
  EXPECT_EQ(g.OffsetX(), 0);
  EXPECT_EQ(g.OffsetY(), 0);
  EXPECT_EQ(g.BackStyle(), 0);
  EXPECT_EQ(g.CurrentFrame(), 0);
  EXPECT_EQ(g.FrameCount(), 0);
  EXPECT_TRUE(anigif::Inside(g).IsRunMode());
  EXPECT_EQ(g.ScaleMode(), host::forms::kScalePixels);
  EXPECT_EQ(g.ForeColor(), 0x80000006u);
  EXPECT_FLOAT_EQ(g.ScaleWidth(), 100.0f);
  anigif::ucAniGIF loose;  // not sited: the host cannot answer
  EXPECT_FALSE(anigif::Inside(loose).IsRunMode());
}

// The window's size changes under the scene (a window manager, a change of screen mode):
// the start-up layout runs again for the new size, and the scene goes on.
TEST(UmbrexSS, LaysOutAgainWhenTheWindowIsResized) {
  Scene s({2025, 3, 10, 12, 0, 0}, 1920, 1080, /*windowMemory=*/true);
  struct Want { int width, height; int32_t image2Left, image1Left, image1Top; } sizes[] = {
      // 7200 - 772.5, 7200 - 5332.5 and 4050 - 2707.5, halves to even
      {960, 540, 6428, 1868, 1342},
      {1920, 1080, 13628, 9068, 5392},
  };
  for (const auto& w : sizes) {
    SCOPED_TRACE(w.width);
    s.screen.resize(w.width, w.height);
    s.form.processPendingMessages();
    s.loop.advance(100);
    EXPECT_EQ(s.c("Image2").left(), w.image2Left);
    EXPECT_EQ(s.c("Label1").left(), w.image2Left - 2300);
    EXPECT_EQ(s.c("Label2").left(), w.image2Left + 1545);
    EXPECT_EQ(s.c("Text1").top(), w.height * 15 + 1000);
    EXPECT_EQ(s.c("ucAniGIF1").width(), w.width * 15);
    EXPECT_EQ(s.c("ucAniGIF1").height(), w.height * 15);
    EXPECT_EQ(s.c("Image1").left(), w.image1Left);
    EXPECT_EQ(s.c("Image1").top(), w.image1Top);
    EXPECT_NE(s.screen.pixel(w.width / 2, 60), 0x000000u) << "Image2 shown at the new top centre";
    const uint32_t before = s.screen.pixel(w.width / 8, w.height - 10);
    s.loop.advance(300);
    EXPECT_NE(s.screen.pixel(w.width / 8, w.height - 10), before) << "the animation still moves";
  }
  EXPECT_EQ(s.screen.cursorCounter(), -1) << "the pointer is hidden once";
}

// The clock label turns with the wall clock's second, not up to a second after it:
// started 400 ms into a second, with a wall clock that runs 1 ms a second fast.
TEST(UmbrexSS, ClockLabelTurnsWithTheWallClocksSecond) {
  Scene s({2025, 2, 1, 21, 3, 6, 400}, 320, 180, false, 1.001);
  s.gif().Action(0);  // only the clock runs
  auto& timer2 = s.form.get<forms::TimerControl>("Timer2");
  std::vector<loop::WallTime> ticks;
  auto handler = timer2.onTimer;
  timer2.onTimer = [&] {
    handler();
    ticks.push_back(s.wall.now());
    char want[16];
    std::snprintf(want, sizeof want, "%02d:%02d:%02d", ticks.back().hour, ticks.back().minute, ticks.back().second);
    EXPECT_EQ(s.label("Label1"), want);
  };
  s.loop.advance(999);
  EXPECT_TRUE(ticks.empty()) << "the first update comes one interval after start-up";
  s.loop.advance(120000);
  ASSERT_GT(ticks.size(), 100u);
  EXPECT_EQ(ticks[0].millisecond, 400);
  for (size_t i = 1; i < ticks.size(); ++i) {
    EXPECT_LE(ticks[i].millisecond, 50) << "tick " << i;
    EXPECT_EQ((ticks[i].second - ticks[i - 1].second + 60) % 60, 1) << "no second skipped or shown twice, tick " << i;
  }
}

// Work done inside each frame's tick must not slow the animation down: 10 frames a
// second by its 100 ms step (work of 7 ms a frame used to make it 9.3).
TEST(UmbrexSS, PlaysTenFramesASecondWhateverEachFrameCosts) {
  Scene s(kEvening, 320, 180);
  int changes = 0;
  s.gif().FrameChanged = [&](int32_t&, bool&) {
    ++changes;
    s.clock.set(s.clock.nowMs() + 7);
  };
  s.loop.advance(10000);
  EXPECT_EQ(changes, 100);
}

// A handler that throws inside the animation's tick is reported; the window goes on.
TEST(UmbrexSS, AnErrorInATickIsReportedAndTheWindowGoesOn) {
  Scene s(kEvening);
  std::vector<std::string> reports;
  s.loop.setErrorSink([&](const std::string& m) { reports.push_back(m); });
  s.gif().FrameChanged = [](int32_t&, bool&) { throw std::runtime_error("handler failed"); };
  s.loop.advance(3000);
  EXPECT_EQ(reports, std::vector<std::string>{"error in a timer's callback: handler failed"});
  EXPECT_FALSE(s.form.ended());
  EXPECT_EQ(s.label("Label1"), "21:03:09") << "the clock goes on";
}

}  // namespace
