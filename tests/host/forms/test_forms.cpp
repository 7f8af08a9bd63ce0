// A small form built from design data on a headless display.
#include <gtest/gtest.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "host/error.h"
#include "host/forms/forms.h"
#include "host/forms/user_control.h"

namespace {

using namespace host;
using namespace host::forms;
using display::InputEvent;

// A user control that paints itself one colour and records what the base tells it.
class Probe : public UserControl {
 public:
  enum Failure { None, InRead, InPaint, InMouseMove };
  static inline Failure failure = None;  // where the next probes throw
  std::vector<std::string> log;
  uint32_t color = 0x0000FF;
  int paints = 0;
  bool overColor = false;  // takes up painting over the form's background
  std::vector<uint32_t> overColors;
  void Initialize() override { log.push_back("init"); ScaleMode(kScalePixels); }
  void ReadProperties(const props::PropertyStore& p) override {
    if (failure == InRead) throw Error(kErrInvalidProperty, "UserControl", "Invalid property value");
    log.push_back("read " + std::to_string(p.readInt32("x", 0)));
  }
  void OnShow() override { log.push_back("show"); }
  void OnHide() override { log.push_back("hide"); }
  void OnResize() override { log.push_back("resize " + std::to_string(int(ScaleWidth()))); }
  void OnPaint() override {
    if (failure == InPaint) throw std::runtime_error("cannot paint");
    ++paints;
    gdi::HBRUSH b = gdi::CreateSolidBrush(color);
    gdi::Rect r{0, 0, 1000, 1000};
    gdi::FillRect(hDC(), &r, b);  // clipped to the control
    gdi::DeleteObject(b);
  }
  bool OnPaintOverColor(gdi::COLORREF beneath) override {
    if (!overColor) return false;
    overColors.push_back(beneath);
    OnPaint();
    return true;
  }
  void OnMouseMove(int, int, float x, float y) override {
    if (failure == InMouseMove) throw std::out_of_range("no such frame");
    log.push_back("move " + std::to_string(int(x)) + "," + std::to_string(int(y)));
  }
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
  display::HeadlessDisplay screen;
  loop::VirtualClock clock;
  loop::MessageLoop loop{clock};
  std::unique_ptr<Form> form;
  Probe* probe = nullptr;

  // windowMemory: the form draws straight into the window's own pixel memory.
  explicit Fixture(bool withTextBox = true, bool windowMemory = false) : screen(200, 100, 96, windowMemory) {
    RegisterUserControl("Probe", [] { return std::make_unique<Probe>(); });
    FormDesign d;
    d.name = "Form1";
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

// Nothing is drawn before the window is open, and an exposure shows the picture again
// without drawing it again; areas repainted together are shown together.
TEST(Form, PaintsOnlyWhileTheWindowIsOpenAndShowsAgainWhatAnExposureLost) {
  Fixture f;
  f.form->onLoad = [&] { f.form->repaintAll(); };
  f.form->onControlCreated = [&](Control& c) {
    if (auto* s = dynamic_cast<UserControlSite*>(&c)) {
      f.probe = dynamic_cast<Probe*>(&s->instance());
      s->refresh();
    }
  };
  f.form->load();
  EXPECT_EQ(f.probe->paints, 1) << "once, when the window has opened";
  const int presents = f.screen.presentCount();
  f.send(InputEvent::Type::Expose);
  EXPECT_EQ(f.probe->paints, 1);
  EXPECT_EQ(f.screen.presentCount(), presents + 1);
  f.probe->Refresh({{0, 0, 5, 5}, {50, 10, 70, 20}});
  EXPECT_EQ(f.probe->paints, 3);
  EXPECT_EQ(f.screen.presentCount(), presents + 2) << "one present for both";
}

// An area inside a user control with nothing beneath it is left to the control, with the
// form's colour; one over another control is filled and painted back to front.
TEST(Form, AControlOverNothingButTheBackgroundMayPaintItself) {
  Fixture f;
  f.form->load();
  f.probe->overColor = true;
  f.probe->color = 0xFFFFFF;
  f.form->repaint({{60, 35, 80, 45}, {30, 30, 50, 50}});
  EXPECT_EQ(f.probe->overColors, std::vector<uint32_t>{0x000000}) << "only the first area";
  EXPECT_EQ(f.screen.pixel(70, 40), 0xFFFFFFu);
  EXPECT_EQ(f.screen.pixel(40, 40), 0xFFFFFFu);
  EXPECT_EQ(f.screen.pixel(20, 20), 0x00FF00u);
  f.probe->overColor = false;
  f.probe->color = 0x0000FF;
  f.form->repaint(gdi::Rect{60, 35, 80, 45});
  EXPECT_EQ(f.screen.pixel(70, 40), 0xFF0000u) << "declined: filled, then painted";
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

// Where no control lies the form itself hears the pointer; a plain control's handlers
// get twips from its corner (15 twips a pixel at 96 dpi).
TEST(Form, ThePointerOverNoControlReachesTheFormAndPlainControlsHaveHandlersToo) {
  Fixture f;
  f.form->load();
  std::vector<std::string> log;
  f.form->onMouseMove = [&](int, int, float x, float y) { log.push_back("form move " + std::to_string(int(x)) + "," + std::to_string(int(y))); };
  f.form->onClick = [&] { log.push_back("form click"); };
  auto& back = f.form->get<Label>("Back");
  back.onMouseMove = [&](int, int, float x, float y) { log.push_back("label move " + std::to_string(int(x)) + "," + std::to_string(int(y))); };
  back.onClick = [&] { log.push_back("label click"); };
  f.send(InputEvent::Type::MouseMove, 100, 5);
  f.send(InputEvent::Type::MouseDown, 100, 5);
  f.send(InputEvent::Type::MouseUp, 101, 6);
  f.send(InputEvent::Type::MouseMove, 12, 13);
  f.send(InputEvent::Type::MouseDown, 12, 13);
  f.send(InputEvent::Type::MouseUp, 12, 13);
  f.send(InputEvent::Type::MouseDown, 100, 5);
  f.send(InputEvent::Type::MouseUp, 40, 40);  // released over the probe: no click of the form's
  f.send(InputEvent::Type::MouseDown, 12, 13);
  f.send(InputEvent::Type::MouseUp, 100, 5);  // nor of the label's
  f.send(InputEvent::Type::MouseUp, 100, 5);  // a release without a press
  EXPECT_EQ(log, (std::vector<std::string>{"form move 1500,75", "form click", "label move 30,45", "label click"}));
}

TEST(Form, ZOrderRestacksAControlAndDrawsItsAreaAgain) {
  Fixture f;
  f.form->load();
  auto& probe = f.form->get<UserControlSite>("Probe1");
  probe.zOrder(1);
  f.loop.advance(0);
  EXPECT_EQ(f.screen.pixel(40, 40), 0x00FF00u) << "behind the label now";
  EXPECT_EQ(f.screen.pixel(70, 40), 0xFF0000u);
  f.send(InputEvent::Type::MouseMove, 40, 40);
  EXPECT_NE(f.probe->log.back(), "move 10,10") << "the label above takes the pointer";
  f.send(InputEvent::Type::MouseMove, 70, 40);
  EXPECT_EQ(f.probe->log.back(), "move 40,10");
  probe.zOrder(0);
  f.loop.advance(0);
  EXPECT_EQ(f.screen.pixel(40, 40), 0xFF0000u);
  EXPECT_EQ(&*f.form->controls().back(), &probe);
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

// The window's owner or a window manager changes its size: the form takes the new size
// (in its own buffer or in the window's new memory; the old memory is freed, so a form
// still drawing there fails under AddressSanitizer), lays out again and repaints.
TEST(Form, FollowsTheWindowsSizeAndLaysOutAgain) {
  for (bool windowMemory : {false, true}) {
    SCOPED_TRACE(windowMemory ? "in window memory" : "own buffer");
    Fixture f(true, windowMemory);
    int layouts = 0;
    f.form->onResize = [&] {
      ++layouts;
      auto& probe = f.form->get<UserControlSite>("Probe1");
      probe.setLeft(f.form->screenWidthTwips() - probe.width());  // against the right edge
    };
    f.form->load();
    f.screen.resize(300, 120);
    f.form->processPendingMessages();
    f.form->processPendingMessages();  // the repaint the layout asked for
    EXPECT_EQ(layouts, 1);
    EXPECT_EQ(f.form->backBuffer().width, 300);
    EXPECT_EQ(f.form->backBuffer().height, 120);
    EXPECT_EQ(f.screen.pixel(299, 40), 0xFF0000u) << "the control laid out at the new right edge";
    EXPECT_EQ(f.screen.pixel(20, 20), 0x00FF00u);
    EXPECT_EQ(f.screen.pixel(250, 110), 0x000000u);

    // Smaller and back before the form hears of either: the size is as it was, but the
    // window's memory was replaced all the same.
    f.screen.resize(100, 50);
    f.screen.resize(300, 120);
    f.form->processPendingMessages();
    EXPECT_EQ(layouts, 1) << "no size the form saw changed";
    EXPECT_EQ(f.screen.pixel(299, 40), 0xFF0000u) << "painted again after the resize cleared it";
    f.probe->color = 0xFFFFFF;
    f.probe->Refresh();
    EXPECT_EQ(f.screen.pixel(299, 40), 0xFFFFFFu);
  }
}

// Below its minimum size the form is laid out and drawn larger, with the window's
// proportions, and shown scaled down; input positions are scaled back up.
TEST(Form, SmallWindowsShowTheWholeFormScaledDown) {
  for (bool windowMemory : {false, true}) {
    SCOPED_TRACE(windowMemory ? "in window memory" : "own buffer");
    Fixture f(true, windowMemory);
    int layouts = 0;
    f.form->onResize = [&] { ++layouts; };
    f.form->setMinimumClientSize(400, 200);
    f.form->load();
    EXPECT_EQ(f.form->screenWidthTwips(), 400 * 15);
    EXPECT_EQ(f.form->screenHeightTwips(), 200 * 15);
    // Label 10..50 and probe 30..90 x 30..50 in the form's pixels, halved on the screen.
    EXPECT_EQ(f.screen.pixel(8, 8), 0x00FF00u);
    EXPECT_EQ(f.screen.pixel(35, 20), 0xFF0000u);
    EXPECT_EQ(f.screen.pixel(60, 20), 0x000000u) << "the probe ends at 45";
    EXPECT_EQ(f.screen.pixel(150, 60), 0x000000u);
    f.send(InputEvent::Type::MouseMove, 40, 20);
    EXPECT_EQ(f.probe->log.back(), "move 50,10");

    struct Step { int windowWidth, windowHeight, width, height; } steps[] = {
        {500, 250, 500, 250},  // large enough: drawn as it is, in the window's memory where offered
        {100, 100, 400, 400},  // the height needs the larger factor: 4
        {400, 150, 534, 200},  // 4/3, rounded up
    };
    for (const auto& s : steps) {
      SCOPED_TRACE(std::to_string(s.windowWidth) + "x" + std::to_string(s.windowHeight));
      f.screen.resize(s.windowWidth, s.windowHeight);
      f.form->processPendingMessages();
      EXPECT_EQ(f.form->backBuffer().width, s.width);
      EXPECT_EQ(f.form->backBuffer().height, s.height);
      EXPECT_EQ(f.screen.pixel(s.windowWidth * 60 / s.width, s.windowHeight * 40 / s.height), 0xFF0000u);
      EXPECT_EQ(f.screen.pixel(s.windowWidth - 1, s.windowHeight - 1), 0x000000u);
    }
    EXPECT_EQ(layouts, 3);
  }
}

TEST(Form, ErrorsInHandlersAreReportedAndTheFormGoesOn) {
  struct Case {
    Probe::Failure failure;
    bool inLoadHandler;
    std::string want;
  } cases[] = {
      {Probe::InRead, false, "error in Probe1.ReadProperties: run-time error 380 (UserControl): Invalid property value"},
      {Probe::InPaint, false, "error in Probe1.Paint: cannot paint"},
      {Probe::InMouseMove, false, "error in Form1 input: no such frame"},
      {Probe::None, true, "error in Form1.Load: run-time error 1001 (Form1): No control named Missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    Probe::failure = c.failure;
    Fixture f;
    std::vector<std::string> reports;
    f.loop.setErrorSink([&](const std::string& m) { reports.push_back(m); });
    if (c.inLoadHandler) f.form->onLoad = [&] { f.form->get<Label>("Missing").setCaption("x"); };
    f.form->load();
    InputEvent move;
    move.type = InputEvent::Type::MouseMove;
    move.x = 35, move.y = 45;
    f.form->dispatch(move);
    f.form->repaintAll();  // a failing paint is reported once, not once a frame
    Probe::failure = Probe::None;
    EXPECT_TRUE(f.form->loaded());
    EXPECT_FALSE(f.form->ended());
    EXPECT_EQ(reports, std::vector<std::string>{c.want});
    EXPECT_EQ(f.screen.pixel(20, 20), 0x00FF00u) << "the other controls are shown";
  }
}

// A program that sets a control's properties in a loop must not grow: each notice goes to
// the form's subscriber, if any, and nothing of it stays behind.
TEST(Form, PropertyChangedNoticesGoToTheSubscriberAndAreNotKept) {
  Fixture f;
  f.form->load();
  std::vector<std::string> heard;
  f.form->onPropertyChanged = [&](Control& c, const std::string& name) { heard.push_back(c.name() + "." + name); };
  f.probe->PropertyChanged("Stretch");
  f.probe->PropertyChanged("Delay");
  EXPECT_EQ(heard, (std::vector<std::string>{"Probe1.Stretch", "Probe1.Delay"}));

  // A subscriber may replace itself while it runs.
  f.form->onPropertyChanged = [&](Control&, const std::string& name) {
    heard.push_back("once " + name);
    f.form->onPropertyChanged = nullptr;
  };
  f.probe->PropertyChanged("Loops");
  f.probe->PropertyChanged("Loops");
  EXPECT_EQ(heard.back(), "once Loops");
  EXPECT_EQ(heard.size(), 3u);

  // Without a subscriber, and on a control that is not sited, a notice costs nothing.
  Probe loose;
#ifdef __GLIBC__  // the C library's own account of its heap
  // Heap in use, large blocks (which the allocator maps on their own) included.
  auto inUse = [] { const auto m = mallinfo2(); return m.uordblks + m.hblkhd; };
  const size_t before = inUse();
#endif
  for (int i = 0; i < 100000; ++i) {
    f.probe->PropertyChanged("OffsetX");
    loose.PropertyChanged("OffsetX");
  }
#ifdef __GLIBC__
  EXPECT_LT(inUse(), before + 4096) << "heap in use grew with the notices";
#endif
}

// The loop sleeps on a headless form until its next timer instead of spinning a core: on
// the virtual clock each wait moves time on to the next timer, and an event already
// queued is taken at once, without a wait.
TEST(Form, RunOnAHeadlessFormWaitsForTheNextTimer) {
  Fixture f(false);
  f.screen.waitOn(&f.clock);
  f.form->load();
  std::vector<int64_t> ticks, afterPumps;
  f.form->get<TimerControl>("Tick").onTimer = [&] {
    ticks.push_back(f.clock.nowMs());
    if (ticks.size() == 2) f.loop.quit(4);
  };
  f.loop.setEventPump([&](int timeoutMs) {
    f.screen.pump(timeoutMs, [&](const InputEvent& e) { f.form->dispatch(e); });
    afterPumps.push_back(f.clock.nowMs());
  });
  InputEvent move;
  move.type = InputEvent::Type::MouseMove;
  move.x = 35, move.y = 45;
  f.screen.inject(move);
  EXPECT_EQ(f.loop.run(), 4);
  EXPECT_EQ(ticks, (std::vector<int64_t>{100, 200}));
  EXPECT_EQ(afterPumps, (std::vector<int64_t>{0, 100, 200}));
  EXPECT_EQ(f.probe->log.back(), "move 5,15");
}

// The same on the real clock: a run of five 20 ms ticks passes a few dozen times through
// the pump at most, where a pump that never waits passes through it many thousand times.
TEST(Form, RunOnAHeadlessFormDoesNotSpinOnTheRealClock) {
  display::HeadlessDisplay screen(100, 100);
  loop::RealClock clock;
  loop::MessageLoop loop{clock};
  FormDesign d;
  d.name = "Form1";
  auto timer = Make(ControlKind::Timer, "Tick", 0, 0, 0, 0);
  timer.interval = 20;
  d.controls.push_back(timer);
  Form form(d, screen, loop);
  form.load();
  int ticks = 0, pumps = 0;
  form.get<TimerControl>("Tick").onTimer = [&] {
    if (++ticks == 5) loop.quit(0);
  };
  loop.setEventPump([&](int timeoutMs) {
    ++pumps;
    screen.pump(timeoutMs, [&](const InputEvent& e) { form.dispatch(e); });
  });
  loop.run();
  EXPECT_EQ(ticks, 5);
  EXPECT_LT(pumps, 60);
}

// A wake (a task posted from another thread) ends the wait it falls into, and one that
// comes first ends the next wait; either way the pump returns long before its timeout.
// Where a thread waits is read from Linux's /proc.
#ifdef __linux__
// The system call a thread of this process is blocked in, or -1 when it is running.
long BlockedIn(pid_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string first;
  if (!(f >> first) || first == "running") return -1;
  return std::stol(first);
}

TEST(Form, AWakeEndsAHeadlessWait) {
  for (bool wakeFirst : {true, false}) {
    SCOPED_TRACE(wakeFirst ? "wake before the wait" : "wake during the wait");
    display::HeadlessDisplay screen(10, 10);
    if (wakeFirst) screen.wake();
    std::atomic<pid_t> pumpThread{0};
    std::promise<void> pumped;
    auto done = pumped.get_future();
    std::thread pump([&] {
      pumpThread = pid_t(::syscall(SYS_gettid));
      screen.pump(600'000, [](const InputEvent&) {});
      pumped.set_value();
    });
    struct Ender {  // whatever happens: an event lets go a pump that slept through it all
      display::HeadlessDisplay& screen;
      std::thread& pump;
      ~Ender() {
        screen.inject(InputEvent{});
        pump.join();
      }
    } ender{screen, pump};
    if (!wakeFirst) {
      // Until the pump sleeps in a futex wait: nothing else holds the display's lock, so
      // that is its wait for an event or a wake.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while ((pumpThread == 0 || BlockedIn(pumpThread) != SYS_futex) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ASSERT_EQ(BlockedIn(pumpThread), SYS_futex) << "the pump never waited";
      screen.wake();
    }
    EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the pump slept through the wake";
  }
}
#endif

}  // namespace
