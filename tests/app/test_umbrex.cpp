// The screen-saver window on a headless 1920x1080 screen at 96 dpi, with a virtual clock.
#include <gtest/gtest.h>

#include <memory>

#include "anigif/core/ucAniGIF.h"
#include "app/UmbrexSS.h"
#include "app/scene.h"
#include "host/display/display.h"
#include "host/forms/forms.h"

namespace {

using namespace host;
using host::display::InputEvent;

struct Scene {
  display::HeadlessDisplay screen{1920, 1080, 96};
  loop::VirtualClock clock;
  loop::MessageLoop loop{clock};
  loop::FollowingWallClock wall;
  forms::Form form;
  umbrex::UmbrexSS window;

  explicit Scene(loop::WallTime start)
      : wall(clock, start), form(umbrex::UmbrexSSDesign(), screen, loop), window(form, wall) {
    anigif::ucAniGIF::Register();
    form.load();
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
  EXPECT_EQ(s.label("Label1"), "") << "nothing before the first tick";
  s.loop.advance(999);
  EXPECT_EQ(s.label("Label1"), "");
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
  EXPECT_TRUE(g.IsRunMode());
  EXPECT_EQ(g.ScaleMode(), host::forms::kScalePixels);
  EXPECT_EQ(g.ForeColor(), 0x80000006u);
  EXPECT_FLOAT_EQ(g.ScaleWidth(), 100.0f);
  anigif::ucAniGIF loose;  // not sited: the host cannot answer
  EXPECT_FALSE(loose.IsRunMode());
}

}  // namespace
