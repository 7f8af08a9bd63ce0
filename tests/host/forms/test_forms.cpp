// A small form built from design data on a headless display.
#include <gtest/gtest.h>

#include "host/forms/forms.h"
#include "host/forms/user_control.h"

namespace {

using namespace host;
using namespace host::forms;
using display::InputEvent;

// A user control that paints itself one colour and records what the base tells it.
class Probe : public UserControl {
 public:
  std::vector<std::string> log;
  uint32_t color = 0x0000FF;
  void Initialize() override { log.push_back("init"); ScaleMode(kScalePixels); }
  void ReadProperties(const props::PropertyStore& p) override { log.push_back("read " + std::to_string(p.readInt32("x", 0))); }
  void OnShow() override { log.push_back("show"); }
  void OnHide() override { log.push_back("hide"); }
  void OnResize() override { log.push_back("resize " + std::to_string(int(ScaleWidth()))); }
  void OnPaint() override {
    gdi::HBRUSH b = gdi::CreateSolidBrush(color);
    gdi::Rect r{0, 0, 1000, 1000};
    gdi::FillRect(hDC(), &r, b);  // clipped to the control
    gdi::DeleteObject(b);
  }
  void OnMouseMove(int, int, float x, float y) override { log.push_back("move " + std::to_string(int(x)) + "," + std::to_string(int(y))); }
  void OnClick() override { log.push_back("click"); }
};

ControlDesign Make(ControlKind kind, const char* name, int l, int t, int w, int h) {
  ControlDesign d;
  d.kind = kind;
  d.name = name;
  d.left = l, d.top = t, d.width = w, d.height = h;
  return d;
}

struct Fixture {
  display::HeadlessDisplay screen{200, 100, 96};
  loop::VirtualClock clock;
  loop::MessageLoop loop{clock};
  std::unique_ptr<Form> form;
  Probe* probe = nullptr;

  explicit Fixture(bool withTextBox = true) {
    RegisterUserControl("Probe", [] { return std::make_unique<Probe>(); });
    FormDesign d;
    d.backColor = 0x000000;
    auto label = Make(ControlKind::Label, "Back", 150, 150, 600, 600);  // 10,10 .. 50,50 px
    label.backColor = 0x00FF00;
    label.backStyle = 1;
    d.controls.push_back(label);
    auto user = Make(ControlKind::User, "Probe1", 450, 450, 900, 300);  // 30,30 .. 90,50 px
    user.userType = "Probe";
    user.properties.write("x", int32_t{7});
    d.controls.push_back(user);
    if (withTextBox) d.controls.push_back(Make(ControlKind::TextBox, "Text1", 1500, 3000, 75, 195));
    auto timer = Make(ControlKind::Timer, "Tick", 0, 0, 0, 0);
    timer.interval = 100;
    d.controls.push_back(timer);
    form = std::make_unique<Form>(d, screen, loop);
    form->onControlCreated = [this](Control& c) {
      if (auto* s = dynamic_cast<UserControlSite*>(&c)) probe = dynamic_cast<Probe*>(&s->instance());
    };
  }
  void send(InputEvent::Type t, int x = 0, int y = 0, int key = 0) {
    InputEvent e;
    e.type = t;
    e.x = x, e.y = y, e.keyCode = key, e.character = uint32_t(key);
    form->dispatch(e);
  }
};

TEST(Form, BuildsControlsInOrderAndDrawsThemBackToFront) {
  Fixture f;
  f.form->load();
  ASSERT_TRUE(f.probe);
  EXPECT_EQ(f.probe->log, (std::vector<std::string>{"init", "read 7", "show"}));
  EXPECT_EQ(f.screen.pixel(5, 5), 0x000000u);    // form background
  EXPECT_EQ(f.screen.pixel(20, 20), 0x00FF00u);  // label (0x00BBGGRR green)
  EXPECT_EQ(f.screen.pixel(40, 40), 0xFF0000u);  // the later control over the label (red)
  EXPECT_EQ(f.screen.pixel(89, 49), 0xFF0000u);
  EXPECT_EQ(f.screen.pixel(90, 50), 0x000000u);
  EXPECT_EQ(f.form->screenWidthTwips(), 3000);
}

TEST(Form, SizeChangesReachTheControlAndRefreshRepaintsIt) {
  Fixture f;
  f.form->load();
  f.form->get<UserControlSite>("Probe1").setWidth(1500);
  EXPECT_EQ(f.probe->log.back(), "resize 100");
  EXPECT_EQ(f.screen.pixel(120, 40), 0x000000u) << "a size change only marks the area";
  f.form->processPendingMessages();
  EXPECT_EQ(f.screen.pixel(120, 40), 0xFF0000u);
  f.probe->color = 0xFFFFFF;
  const int before = f.screen.presentCount();
  f.probe->Refresh();
  EXPECT_EQ(f.screen.presentCount(), before + 1) << "synchronous";
  EXPECT_EQ(f.screen.pixel(40, 40), 0xFFFFFFu);
  EXPECT_EQ(f.screen.pixel(20, 20), 0x00FF00u);
  f.form->get<UserControlSite>("Probe1").setVisible(false);
  EXPECT_EQ(f.probe->log.back(), "hide");
  f.loop.advance(0);
  EXPECT_EQ(f.screen.pixel(40, 40), 0x00FF00u);
}

TEST(Form, KeysGoToTheFocusedTextBoxElseToTheForm) {
  Fixture f;
  std::vector<std::string> log;
  f.form->onKeyDown = [&](int& k, int) { log.push_back("form " + std::to_string(k)); };
  f.form->load();
  auto& text = f.form->get<TextBox>("Text1");
  text.onKeyDown = [&](int& k, int) { log.push_back("down " + std::to_string(k)); };
  text.onKeyPress = [&](int& k) { log.push_back("press " + std::to_string(k)); };
  EXPECT_EQ(f.form->focus(), &text);
  f.send(InputEvent::Type::KeyDown, 0, 0, 65);
  f.send(InputEvent::Type::KeyPress, 0, 0, 97);
  EXPECT_EQ(log, (std::vector<std::string>{"down 65", "press 97"}));

  Fixture g(/*withTextBox=*/false);
  int formKeys = 0;
  g.form->onKeyDown = [&](int&, int) { ++formKeys; };
  g.form->load();
  g.send(InputEvent::Type::KeyDown, 0, 0, 65);
  EXPECT_EQ(formKeys, 1);
}

TEST(Form, MouseGoesToTheTopmostControlAndAClickNeedsPressAndReleaseOnIt) {
  Fixture f;
  f.form->load();
  f.send(InputEvent::Type::MouseMove, 35, 45);
  EXPECT_EQ(f.probe->log.back(), "move 5,15");
  f.send(InputEvent::Type::MouseDown, 35, 45);
  f.send(InputEvent::Type::MouseUp, 36, 45);
  EXPECT_EQ(f.probe->log.back(), "click");
  const auto clicks = [&] { return std::count(f.probe->log.begin(), f.probe->log.end(), "click"); };
  f.send(InputEvent::Type::MouseDown, 35, 45);
  f.send(InputEvent::Type::MouseUp, 15, 15);  // released over the label
  EXPECT_EQ(clicks(), 1);
}

// A control's timer on the form's window with id 1 and the form's first interval timer
// must not replace each other.
TEST(Form, IntervalTimersDoNotMeetControlTimers) {
  Fixture f;
  f.form->load();
  int timerTicks = 0, controlTicks = 0;
  f.form->get<TimerControl>("Tick").onTimer = [&] { ++timerTicks; };
  f.loop.setTimer(f.form->handle(), 1, 50, [&](loop::WindowHandle, uint32_t, intptr_t, uint32_t) { ++controlTicks; });
  f.form->get<TimerControl>("Tick").setInterval(100);
  f.loop.advance(200);
  EXPECT_EQ(timerTicks, 2);
  EXPECT_EQ(controlTicks, 4);
}

TEST(Form, EndStopsAtOnceAndUnloadRunsItsHandler) {
  Fixture f;
  int unloads = 0, ticks = 0;
  f.form->onUnload = [&] { ++unloads; };
  f.form->load();
  f.form->get<TimerControl>("Tick").onTimer = [&] { ++ticks; };
  f.loop.advance(250);
  EXPECT_EQ(ticks, 2);
  f.form->end();
  f.loop.advance(1000);
  EXPECT_EQ(ticks, 2) << "no handler runs after the end";
  EXPECT_EQ(unloads, 0);

  Fixture g;
  g.form->onUnload = [&] { ++unloads; };
  g.form->load();
  g.form->unload();
  EXPECT_EQ(unloads, 1);
  EXPECT_TRUE(g.form->ended());
}

}  // namespace
