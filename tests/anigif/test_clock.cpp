// The animation clock on the virtual clock: intervals, loops, Action codes, events, and
// handlers that change the control from inside a tick.
#include <functional>

#include "anigif_fixture.h"
#include "host/props/property_store.h"

namespace anigif_test {
namespace {

// Frames with the given delays in hundredths of a second.
std::vector<uint8_t> Frames(std::vector<int> delaysCs, int loops = -1) {
  // A loop extension is written only when `loops` is 0 or more. The frames alternate index 0 and
  // 1, so every frame differs from the one before it.
  GifBuilder b;
  b.header("GIF89a", 4, 4, 1);
  if (loops >= 0) b.loops(loops);
  for (size_t i = 0; i < delaysCs.size(); ++i) b.gce(1, delaysCs[i]).solid(0, 0, 4, 4, uint8_t(i & 1));
  return b.trailer().bytes;
}

// Records each FrameChanged as the frame index plus "t" for a timer tick or "f" otherwise. It also
// records the virtual clock's time for each tick, and records "end" when the loops end.
struct Player : Host {
  std::vector<std::string> events;
  std::vector<int64_t> tickTimes;
  explicit Player(int delayAnimation = 0) {
    gif->DelayAnimation(delayAnimation);
    gif->FrameChanged = [this](int32_t& i, bool& viaTimer) {
      events.push_back(std::to_string(i) + (viaTimer ? "t" : "f"));
      if (viaTimer) tickTimes.push_back(clock.nowMs());
    };
    gif->LoopsEnded = [this] { events.push_back("end"); };
  }
};

// Delays of 0, 30 and 100 ms with a minimum of 50 ms give intervals of 50, 50 and 100 ms. The
// first pass ends at 200 ms, the second repeats it up to 400 ms, and the 400 ms advance collects
// all six ticks.
TEST(Clock, IntervalsFollowDelaysMinimumAndSteps) {
  Player p;
  p.gif->MinFrameDelay(50);
  ASSERT_EQ(p.load(Frames({0, 3, 10})), 3);
  p.loop.advance(400);
  // Frame 1 (0 cs) 50 ms, frame 2 (30 ms) 50 ms, frame 3 (100 ms) 100 ms, then again.
  EXPECT_EQ(p.tickTimes, (std::vector<int64_t>{50, 100, 200, 250, 300, 400}));
  Player s;
  s.gif->MinFrameDelay(50);
  // With SteppedDelay 20 every interval is 20 ms, although that is below the 50 ms minimum, so 100
  // ms gives five ticks.
  s.gif->SteppedDelay(20);
  ASSERT_EQ(s.load(Frames({0, 3, 10})), 3);
  s.loop.advance(100);
  EXPECT_EQ(s.tickTimes, (std::vector<int64_t>{20, 40, 60, 80, 100})) << "a step below the minimum applies";
}

TEST(Clock, LoopsEndOnTheLastFrame) {
  Player p;
  // Two loops of three 100 ms frames give six ticks, then "end" after the last frame of the second
  // pass.
  ASSERT_EQ(p.load(Frames({10, 10, 10}, 2)), 3);
  p.loop.advance(2000);
  EXPECT_EQ(p.events, (std::vector<std::string>{"1t", "2t", "3t", "1t", "2t", "3t", "end"}));
  // Once the loops end, the control stays on the last frame, stopped, with no timer left.
  EXPECT_EQ(p.gif->CurrentFrame(), 3);
  EXPECT_EQ(p.gif->Action(), 0);
  EXPECT_EQ(p.loop.timerCount(), 0u);
  p.events.clear();
  p.gif->Action(1);  // shows frame 1 at once and plays two more passes
  EXPECT_EQ(p.gif->CurrentFrame(), 1);
  p.loop.advance(2000);
  // Action 1 starts a new run from frame 1, and all its events, counted from the clear, add up to
  // 7.
  EXPECT_EQ(p.events.size(), 7u);
}

TEST(Clock, ActionCodes) {
  Player p;
  ASSERT_EQ(p.load(Frames({10, 10, 10})), 3);
  // One 100 ms tick moves frame 1 to frame 2.
  p.loop.advance(100);
  EXPECT_EQ(p.gif->CurrentFrame(), 2);
  p.gif->Action(2);
  EXPECT_EQ(p.gif->Action(), 2);
  p.loop.advance(500);
  EXPECT_EQ(p.gif->CurrentFrame(), 2) << "paused";
  p.gif->Action(1);
  // Resuming waits a whole 100 ms interval and not what remained at the pause: at 99 ms the frame
  // is unchanged, at 100 ms it moves.
  p.loop.advance(99);
  EXPECT_EQ(p.gif->CurrentFrame(), 2);
  p.loop.advance(1);
  EXPECT_EQ(p.gif->CurrentFrame(), 3) << "resumed with the frame's full interval";
  p.events.clear();
  // The step raises a non-timer "1f" and leaves the control paused.
  p.gif->Action(3);  // step from the last frame: frame 1, paused, no loop counting
  EXPECT_EQ(p.gif->CurrentFrame(), 1);
  EXPECT_EQ(p.gif->Action(), 2);
  EXPECT_EQ(p.events, std::vector<std::string>{"1f"});
  p.gif->Action(0);
  EXPECT_EQ(p.gif->Action(), 0);
  p.gif->Action(2);
  EXPECT_EQ(p.gif->Action(), 0) << "pausing a stopped control leaves it stopped";
  // Codes 7 and -1 leave the stopped state as it is.
  p.gif->Action(7);
  p.gif->Action(-1);
  EXPECT_EQ(p.gif->Action(), 0);
  // Action 4 both plays (state 1) and shows frame 1 again, raising "1f".
  p.gif->Action(4);
  EXPECT_EQ(p.gif->Action(), 1);
  EXPECT_EQ(p.events.back(), "1f");
}

TEST(Clock, DelayedDecodeThenPlaybackOrNot) {
  // With DelayAnimation 1 the load decodes frame 1 and arms one timer. That timer decodes frames
  // 2..N at 20 ms and then starts playback.
  Player p(1);
  ASSERT_EQ(p.load(Frames({10, 10})), 2);
  EXPECT_EQ(p.loop.timerCount(), 1u) << "the delayed decode's timer";
  p.loop.advance(19);
  EXPECT_EQ(p.gif->Action(), 0) << "frames 2..N still to decode";
  p.loop.advance(1);
  EXPECT_EQ(p.gif->Action(), 1);
  EXPECT_EQ(p.loop.timerCount(), 1u) << "the play timer";
  p.loop.advance(200);
  // Playback starts at the 20 ms decode, so 100 ms frames tick at 120 and 220.
  EXPECT_EQ(p.tickTimes, (std::vector<int64_t>{120, 220})) << "playback from the decode on";

  // With DelayAnimation 2 the delayed decode shows frame 1 ("1f") but leaves the control stopped.
  Player q(2);
  ASSERT_EQ(q.load(Frames({10, 10})), 2);
  q.loop.advance(20);
  EXPECT_EQ(q.events, std::vector<std::string>{"1f"});
  EXPECT_EQ(q.gif->Action(), 0);
  q.loop.advance(1000);
  EXPECT_EQ(q.gif->CurrentFrame(), 1) << "nothing moves until Action 1";
}

// Members called in the 20 ms between a load and the delayed decode of frames 2..N must
// find every frame decoded and the clock in a state that goes on.
TEST(Clock, MembersInTheDelayedDecodeWindowFinishTheDecodeFirst) {
  // Frame 1: left column K, the rest R; frame 2: all G.
  GifBuilder b;
  // A 4 x 4 screen with the kColors table; `first` is index 1 (R) everywhere except x = 0 of each
  // row, which is index 0 (K).
  b.header("GIF89a", 4, 4, 2, kColors);
  std::vector<uint8_t> first(16, 1);
  for (int y = 0; y < 4; ++y) first[size_t(4 * y)] = 0;
  b.gce(1, 10).image(0, 0, 4, 4, first).gce(1, 10).solid(0, 0, 4, 4, 2).trailer();
  struct Case {
    const char* what;
    std::function<void(ucAniGIF&)> call;
    int playStateAfter;
    int frameAfter;
  };
  const std::vector<Case> cases = {
      {"Action 0", [](ucAniGIF& g) { g.Action(0); }, 0, 1},
      {"Action 1", [](ucAniGIF& g) { g.Action(1); }, 1, 1},
      {"Action 2", [](ucAniGIF& g) { g.Action(2); }, 2, 1},
      {"Action 3", [](ucAniGIF& g) { g.Action(3); }, 2, 2},
      {"Action 4", [](ucAniGIF& g) { g.Action(4); }, 1, 1},
      {"Stretch 2", [](ucAniGIF& g) { g.Stretch(2); }, 1, 1},
      {"Mirrored 1", [](ucAniGIF& g) { g.Mirrored(1); }, 1, 1},
  };
  // Each case gets a fresh control with DelayAnimation 1, and the member is called while the 20 ms
  // decode timer is still pending.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player p(1);
    ASSERT_EQ(p.load(b.bytes), 2);
    ASSERT_EQ(p.gif->Action(), 0);
    ASSERT_EQ(p.loop.timerCount(), 1u) << "the delayed decode waits";
    EXPECT_EQ(p.gif->Mirrored(), 0) << "the decoder's internal mark never shows";
    c.call(*p.gif);
    EXPECT_EQ(p.gif->Action(), c.playStateAfter);
    EXPECT_EQ(p.gif->CurrentFrame(), c.frameAfter);
    // And it goes on: playing states keep ticking, the others wait for Action 1.
    if (c.playStateAfter != 1) p.gif->Action(1);
    const size_t before = p.tickTimes.size();
    p.loop.advance(1000);
    // Over 1000 ms of 100 ms frames ten ticks are due; at least nine are required, with exactly
    // one timer still armed.
    EXPECT_GE(p.tickTimes.size(), before + 9) << "playback continues";
    EXPECT_EQ(p.loop.timerCount(), 1u);
    // Both frames as shown at their own size: frame 1 flipped exactly once when mirrored.
    p.gif->Stretch(0);
    p.gif->Action(0);
    const std::string one = p.gif->Mirrored() == 1 ? "RRRK" : "KRRR";
    EXPECT_EQ(p.rows(0, 0, 4, 4, kLegend), std::vector<std::string>(4, one));
    p.gif->Action(3);
    EXPECT_EQ(p.rows(0, 0, 4, 4, kLegend), std::vector<std::string>(4, "GGGG"));
  }
}

TEST(Clock, TwoInstancesEachGetOnlyTheirOwnTicks) {
  // Both controls run on one loop and one screen, so each control must receive only its own
  // timer's callbacks.
  Host shared;  // two controls on one form, one loop
  // Registered before form.load, which creates both controls and passes each one to
  // onControlCreated.
  ucAniGIF::Register();
  host::forms::FormDesign d;
  for (const char* name : {"one", "two"}) {
    host::forms::ControlDesign c;
    c.kind = host::forms::ControlKind::User;
    c.userType = "ucAniGIF";
    c.name = name;
    c.width = c.height = 300;
    d.controls.push_back(c);
  }
  host::forms::Form form(d, shared.screen, shared.loop);
  std::vector<ucAniGIF*> gifs;
  form.onControlCreated = [&](host::forms::Control& ctl) {
    gifs.push_back(dynamic_cast<ucAniGIF*>(&dynamic_cast<host::forms::UserControlSite&>(ctl).instance()));
  };
  form.load();
  ASSERT_EQ(gifs.size(), 2u);
  std::vector<int> ticksOf(2, 0);
  for (int k = 0; k < 2; ++k) {
    gifs[size_t(k)]->DelayAnimation(0);
    // Only ticks are counted: `t` is true just for timer-driven changes.
    gifs[size_t(k)]->FrameChanged = [&, k](int32_t&, bool& t) { ticksOf[size_t(k)] += t ? 1 : 0; };
    const auto bytes = Frames(k == 0 ? std::vector<int>{10, 10} : std::vector<int>{30, 30});
    ASSERT_TRUE(LoadBytes(*gifs[size_t(k)], bytes));
    ASSERT_EQ(gifs[size_t(k)]->FrameCount(), 2);
  }
  shared.loop.advance(600);
  // In 600 ms, 100 ms frames tick 6 times and 300 ms frames tick 2 times.
  EXPECT_EQ(ticksOf[0], 6);
  EXPECT_EQ(ticksOf[1], 2);
}

TEST(Clock, AHandlerThatPausesInsideFrameChangedHolds) {
  Player p;
  ASSERT_EQ(p.load(Frames({10, 10, 10})), 3);
  // Pauses on the first tick, at 100 ms, while frame 2 is being shown.
  p.gif->FrameChanged = [&](int32_t&, bool& viaTimer) {
    if (viaTimer) p.gif->Action(2);
  };
  p.loop.advance(1000);
  EXPECT_EQ(p.gif->CurrentFrame(), 2);
  EXPECT_EQ(p.gif->Action(), 2);
  // The tick that ran the handler must not arm the next interval after the handler paused.
  EXPECT_EQ(p.loop.timerCount(), 0u) << "no stale timer re-armed";
}

TEST(Clock, AHandlerThatReloadsInsideFrameChanged) {
  Player p;
  const auto other = Frames({20, 20});
  ASSERT_EQ(p.load(Frames({10, 10, 10})), 3);
  int reloads = 0;
  p.gif->FrameChanged = [&](int32_t&, bool& viaTimer) {
    // `reloads++` runs only when viaTimer is true, so it counts every tick, and only the first
    // tick reloads.
    if (viaTimer && reloads++ == 0) p.load(other);
  };
  p.loop.advance(100);
  EXPECT_EQ(p.gif->FrameCount(), 2);
  EXPECT_EQ(p.loop.timerCount(), 1u) << "only the new animation's timer";
  p.loop.advance(1000);
  EXPECT_EQ(p.gif->FrameCount(), 2);
  // The reload happens at 100 ms, and the new 200 ms frames then tick at 300, 500, 700, 900 and
  // 1100. That gives 1 + 5 ticks.
  EXPECT_EQ(reloads, 1 + 5) << "one reload, then the new animation ticks every 200 ms";
}

TEST(Clock, AHandlerThatDestroysTheControlInsideFrameChanged) {
  Player p;
  ASSERT_EQ(p.load(Frames({10, 10})), 2);
  // Resetting the form frees the control from inside its own tick.
  p.gif->FrameChanged = [&](int32_t&, bool&) { p.form.reset(); };
  p.loop.advance(500);  // must neither crash nor tick again
  EXPECT_FALSE(p.form);
  EXPECT_EQ(p.loop.timerCount(), 0u);
}

// Handlers that destroy the control wherever an event is raised, not only inside a
// tick: nothing may touch the freed control afterwards (the sanitizer build checks).
TEST(Clock, HandlersThatDestroyTheControlWhereverEventsAreRaised) {
  // Each case must raise exactly one event whose handler destroys the control, leave no timer, and
  // then survive 1000 ms more of loop time.
  const auto one = Frames({10});
  const auto three = Frames({10, 10, 10}, 1);
  struct Case {
    const char* what;
    int delayAnimation;
    const std::vector<uint8_t>* stream;
    std::function<void(Player&)> before;  // runs before the handler is set
    std::function<void(Player&)> act;
  };
  // Returns a closure that loads the stream inside `act`; the pointers refer to `one` and `three`,
  // which outlive the loop.
  const auto load = [](const std::vector<uint8_t>* s) { return [s](Player& p) { p.load(*s); }; };
  const auto nothing = [](Player&) {};
  const std::vector<Case> cases = {
      {"Action 0", 0, &three, nothing, [](Player& p) { p.gif->Action(0); }},
      {"Action 3", 0, &three, nothing, [](Player& p) { p.gif->Action(3); }},
      {"Action 4 goes on to restart", 0, &three, nothing, [](Player& p) { p.gif->Action(4); }},
      {"Stretch on a stopped control", 0, &three, [](Player& p) { p.gif->Action(0); }, [](Player& p) { p.gif->Stretch(2); }},
      {"Action 1 finishing a delayed decode that raises", 2, &three, nothing, [](Player& p) { p.gif->Action(1); }},
      {"the delayed decode's tick", 3, &three, nothing, [](Player& p) { p.loop.advance(20); }},
      {"LoopsEnded", 0, &three, nothing, [](Player& p) { p.loop.advance(1000); }},
      {"loading one frame in run mode", 0, nullptr, nothing, load(&one)},
      {"loading one frame, DelayAnimation 2", 2, nullptr, nothing, load(&one)},
      {"loading one frame, DelayAnimation 3", 3, nullptr, nothing, load(&one)},
      {"restoring settings that load one frame", 2, nullptr, nothing,
       [&one](Player& p) {
         host::props::PropertyStore store;
         // A GIF stream, DelayLoad 2 and Loops 4 written as saved settings, so that ReadProperties
         // loads the one frame itself.
         store.write("GIF", host::props::ByteArray{1, one});
         store.write("DelayLoad", int32_t{2});
         store.write("Loops", int32_t{4});
         Inside(p.gif).ReadProperties(store);
       }},
      {"MouseMove", 0, &three, nothing, [](Player& p) { Inside(p.gif).OnMouseMove(1, 0, 2, 2); }},
      {"Click", 0, &three, nothing, [](Player& p) { Inside(p.gif).OnClick(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Player p(c.delayAnimation);
    // Cases with no stream load inside `act`, so that the load's own event is the one that
    // destroys the control.
    if (c.stream) {
      ASSERT_GT(p.load(*c.stream), 0);
    }
    // `before` runs before the handlers are set, so events it raises neither count nor destroy.
    c.before(p);
    int raised = 0;
    auto destroy = [&] {
      ++raised;
      p.form.reset();
    };
    p.gif->FrameChanged = [&](int32_t&, bool&) { destroy(); };
    p.gif->LoopsEnded = destroy;
    p.gif->MouseMove = [&](int16_t&, int16_t&, float&, float&) { destroy(); };
    p.gif->Click = destroy;
    c.act(p);
    EXPECT_EQ(raised, 1);
    EXPECT_FALSE(p.form);
    EXPECT_EQ(p.loop.timerCount(), 0u);
    // Any callback still routed to the freed control would run here.
    p.loop.advance(1000);
  }
}

TEST(Clock, WithoutARouteTheAnimationStaysOnFrameOne) {
  Player p;
  // Makes the route allocation fail for this load.
  Inside::failRouteAllocation() = true;
  ASSERT_EQ(p.load(Frames({10, 10, 10})), 3);
  // The load still reports 3, but only frame 1 is kept, with its disposal reset to 0, and nothing
  // plays.
  EXPECT_EQ(p.gif->FrameCount(), 1);
  EXPECT_EQ(Inside(p.gif).frames(1).disposal, 0);
  EXPECT_EQ(p.gif->Action(), 0);
  p.loop.advance(1000);
  EXPECT_EQ(p.gif->CurrentFrame(), 1);
  // The callback fails with 0 and puts its error message on the screen.
  EXPECT_EQ(Inside(p.gif).CreateTimerCallback(1, 4, 7), 0);
  ASSERT_FALSE(p.screen.messages().empty());
  EXPECT_EQ(p.screen.messages().back(), "Error in ucAniGIF.cb_Callback: nThunkNo doesn't exist.");
}

TEST(Clock, HidingPausesAndShowingResumes) {
  Player p;
  ASSERT_EQ(p.load(Frames({10, 10})), 2);
  // "g" is the control on the Host's form.
  auto& site = p.form->get<host::forms::UserControlSite>("g");
  site.setVisible(false);
  // Hiding pauses a playing control (state 2), and showing it again resumes play (state 1).
  EXPECT_EQ(p.gif->Action(), 2);
  site.setVisible(true);
  EXPECT_EQ(p.gif->Action(), 1);
  p.gif->Action(0);
  site.setVisible(false);
  site.setVisible(true);
  EXPECT_EQ(p.gif->Action(), 0) << "a stopped control stays stopped";
}

}  // namespace
}  // namespace anigif_test
