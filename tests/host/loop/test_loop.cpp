// The message loop's timers on a virtual clock.
#include <gtest/gtest.h>

#include "host/loop/loop.h"

namespace {

using namespace host::loop;

struct Fixture {
  VirtualClock clock;
  MessageLoop loop{clock};
  std::vector<std::string> log;
  TimerProc record(const std::string& name) {
    return [this, name](WindowHandle w, uint32_t msg, intptr_t id, uint32_t t) {
      EXPECT_EQ(msg, WM_TIMER);
      log.push_back(name + "@" + std::to_string(t) + "/" + std::to_string(w) + ":" + std::to_string(id));
    };
  }
};

TEST(MessageLoop, AdvanceRunsEveryExpiryInTimeOrder) {
  Fixture f;
  f.loop.setTimer(1, 7, 30, f.record("a"));
  f.loop.setTimer(1, -7, 20, f.record("b"));
  f.loop.setTimer(2, 7, 60, f.record("c"));
  f.loop.advance(60);
  EXPECT_EQ(f.log, (std::vector<std::string>{"b@20/1:-7", "a@30/1:7", "b@40/1:-7", "a@60/1:7", "b@60/1:-7", "c@60/2:7"}));
  EXPECT_EQ(f.clock.nowMs(), 60);
}

TEST(MessageLoop, SettingAnExistingIdReplacesItAndKillStopsIt) {
  Fixture f;
  f.loop.setTimer(1, 5, 100, f.record("old"));
  f.loop.advance(50);
  f.loop.setTimer(1, 5, 100, f.record("new"));  // restarts from now
  f.loop.advance(99);
  EXPECT_TRUE(f.log.empty());
  f.loop.advance(1);
  EXPECT_EQ(f.log, std::vector<std::string>{"new@150/1:5"});
  EXPECT_TRUE(f.loop.killTimer(1, 5));
  EXPECT_FALSE(f.loop.killTimer(1, 5));
  f.loop.advance(1000);
  EXPECT_EQ(f.log.size(), 1u);
}

TEST(MessageLoop, CallbackMayKillOrReplaceItsOwnTimer) {
  Fixture f;
  int ticks = 0;
  // A one-shot timer in the way the component uses them: killed inside its callback.
  f.loop.setTimer(1, 9, 20, [&](WindowHandle w, uint32_t, intptr_t id, uint32_t) {
    ++ticks;
    f.loop.killTimer(w, id);
    if (ticks < 3) f.loop.setTimer(w, id, 50, [&](WindowHandle w2, uint32_t, intptr_t id2, uint32_t) {
      ++ticks;
      f.loop.killTimer(w2, id2);
    });
  });
  f.loop.advance(1000);
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(f.loop.timerCount(), 0u);
}

TEST(MessageLoop, ProcessPendingRunsTasksAndDueTimersOnce) {
  Fixture f;
  int task = 0;
  f.loop.post([&] { ++task; });
  f.loop.setTimer(1, 1, 10, f.record("t"));
  f.clock.set(35);  // three intervals late: a timer fires once, not three times
  f.loop.processPending();
  EXPECT_EQ(task, 1);
  EXPECT_EQ(f.log, std::vector<std::string>{"t@35/1:1"});
  f.loop.processPending();
  EXPECT_EQ(f.log.size(), 1u);
}

TEST(MessageLoop, QuitStopsTheRunAndLaterExpiries) {
  Fixture f;
  f.loop.setTimer(1, 1, 10, [&](WindowHandle, uint32_t, intptr_t, uint32_t) { f.loop.quit(3); });
  f.loop.setTimer(1, 2, 10, f.record("after"));
  f.loop.advance(100);
  EXPECT_TRUE(f.log.empty());
  EXPECT_EQ(f.loop.run(), 3);
}

TEST(WallClock, FollowsTheClockAcrossMidnight) {
  VirtualClock clock;
  FollowingWallClock wall(clock, {2024, 12, 31, 23, 59, 59});
  clock.set(1000);
  const WallTime t = wall.now();
  EXPECT_EQ(t.year, 2025);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
}

}  // namespace
