// The message loop's timers on a virtual clock.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>

#include "host/error.h"
#include "host/loop/loop.h"
#ifndef _WIN32
#include "host/loop/signals.h"
#endif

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

// Work done inside a callback (the clock moved on by `work` ms) must not move the phase:
// expiries stay on multiples of the interval, and a period missed entirely is skipped.
TEST(MessageLoop, TimersKeepTheirPhaseWhateverTheirCallbacksCost) {
  struct Case {
    const char* name;
    bool oneShot;         // killed in its own callback and set again there
    int64_t work, slowWork;  // ms spent in each callback; in the one at 200 ms
    std::vector<int64_t> want;
  } cases[] = {
      {"periodic", false, 30, 30, {100, 200, 300, 400, 500}},
      {"one-shot chain", true, 30, 30, {100, 200, 300, 400, 500}},
      {"periodic, one slow callback", false, 5, 250, {100, 200, 500}},
      {"one-shot chain, one slow callback", true, 5, 250, {100, 200, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    std::vector<int64_t> at;
    TimerProc tick = [&](WindowHandle w, uint32_t, intptr_t id, uint32_t) {
      at.push_back(f.clock.nowMs());
      f.clock.set(f.clock.nowMs() + (f.clock.nowMs() == 200 ? c.slowWork : c.work));
      if (c.oneShot) {
        f.loop.killTimer(w, id);
        f.loop.setTimer(w, id, 100, tick);
      }
    };
    f.loop.setTimer(1, 1, 100, tick);
    f.loop.advance(550);
    EXPECT_EQ(at, c.want);
  }
}

TEST(MessageLoop, ReplacingALiveTimerCountsFromNowEvenInItsOwnCallback) {
  Fixture f;
  std::vector<int64_t> at;
  TimerProc tick = [&](WindowHandle w, uint32_t, intptr_t id, uint32_t) {
    at.push_back(f.clock.nowMs());
    f.clock.set(f.clock.nowMs() + 30);
    if (at.size() == 1) f.loop.setTimer(w, id, 100, tick);  // an interval change restarts the count
  };
  f.loop.setTimer(1, 1, 100, tick);
  f.loop.advance(400);
  EXPECT_EQ(at, (std::vector<int64_t>{100, 230, 330}));
}

TEST(MessageLoop, ErrorsStopAtTheLoopAndAreReportedOnce) {
  Fixture f;
  std::vector<std::string> reports;
  f.loop.setErrorSink([&](const std::string& m) { reports.push_back(m); });
  int ticks = 0, tasks = 0;
  f.loop.setTimer(1, 1, 100, [&](WindowHandle, uint32_t, intptr_t, uint32_t) {
    ++ticks;
    throw host::Error(380, "UserControl", "Invalid property value");
  });
  f.loop.post([] { throw std::runtime_error("task failed"); });
  f.loop.post([&] { ++tasks; });
  f.loop.advance(300);
  EXPECT_EQ(ticks, 3) << "the timer goes on";
  EXPECT_EQ(tasks, 1) << "later tasks still run";
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "error in a posted task: task failed",
                         "error in a timer's callback: run-time error 380 (UserControl): Invalid property value"}));
}

// Signals and descriptors are POSIX notions; the Windows build has neither.
#ifndef _WIN32
TEST(SignalWatch, DeliversSignalsOnTheLoopKeepingEarlyOnes) {
  Fixture f;
  std::vector<int> got;
  {
    SignalWatch watch(f.loop, {SIGTERM, SIGINT});
    raise(SIGTERM);  // blocked: waits, the process lives on
    f.loop.processPending();
    EXPECT_TRUE(got.empty());
    watch.onSignal = [&](int s) { got.push_back(s); };
    raise(SIGINT);
    f.loop.processPending();
  }
  EXPECT_EQ(got, (std::vector<int>{SIGINT, SIGTERM}));
}

// A program that caught a termination signal to clean up ends by it, once what it made
// after the watch has been let go; one that took none ends as it chose to.
TEST(SignalWatch, EndsTheProcessByTheSignalItTookAfterCleaningUp) {
  struct LetGo {
    ~LetGo() { std::fprintf(stderr, "let go first\n"); }
  };
  auto run = [](bool signalled) {
    Fixture f;
    SignalWatch watch(f.loop, {SIGTERM, SIGHUP});
    watch.endsBySignal = true;
    LetGo window;
    watch.onSignal = [](int) {};
    if (signalled) raise(SIGHUP);
    f.loop.processPending();
  };
  EXPECT_EXIT({ run(true); std::exit(0); }, ::testing::KilledBySignal(SIGHUP), "let go first");
  EXPECT_EXIT({ run(false); std::exit(3); }, ::testing::ExitedWithCode(3), "let go first");
}

// A loop held up (a long load in a handler) does not keep a signal waiting: past the
// grace, the process ends by it without the loop. A loop that takes it in time goes
// its own way. kill() rather than raise(): a daemon's signal is the process's.
TEST(SignalWatch, ASignalTheLoopDoesNotTakeInTimeEndsTheProcess) {
  auto run = [](bool loopTakesIt) {
    Fixture f;
    SignalWatch watch(f.loop, {SIGTERM});
    watch.onSignal = [](int) { std::fprintf(stderr, "taken on the loop\n"); };
    // A grace far beyond any scheduling delay where the loop is meant to take it.
    watch.endIfNotTakenWithin(std::chrono::milliseconds(loopTakesIt ? 2000 : 50));
    kill(getpid(), SIGTERM);
    if (loopTakesIt) {
      for (int i = 0; i < 1000 && watch.received() == 0; ++i) {
        f.loop.processPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    // Far past the grace: held up, as by a load of several seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(loopTakesIt ? 2500 : 30000));
    std::fprintf(stderr, "the loop went on\n");
  };
  EXPECT_EXIT({ run(false); std::exit(0); }, ::testing::KilledBySignal(SIGTERM), "^$");
  EXPECT_EXIT({ run(true); std::exit(3); }, ::testing::ExitedWithCode(3), "taken on the loop\nthe loop went on");
}

// The loop sleeps from one timer to the next; only a watched descriptor that the pump
// cannot wait on makes it wake every 50 ms to look. The pump moves the virtual clock
// on by each timeout it is given.
TEST(MessageLoop, WaitsLastUntilTheNextTimerUnlessADescriptorNeedsLooking) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  for (const bool pumpWatchesFds : {false, true}) {
    Fixture f;
    std::vector<int> waits;
    f.loop.setEventPump(
        [&](int timeoutMs) {
          waits.push_back(timeoutMs);
          f.clock.set(f.clock.nowMs() + timeoutMs);
        },
        pumpWatchesFds);
    f.loop.watchFd(pipeFds[0], [] {});
    EXPECT_EQ(f.loop.watchedFds(), std::vector<int>{pipeFds[0]});
    f.loop.setTimer(1, 1, 120, [&](WindowHandle, uint32_t, intptr_t, uint32_t) { f.loop.quit(0); });
    f.loop.run();
    EXPECT_EQ(waits, pumpWatchesFds ? std::vector<int>{120} : (std::vector<int>{50, 50, 20}))
        << "pump watches descriptors: " << pumpWatchesFds;
  }
  close(pipeFds[0]);
  close(pipeFds[1]);
}

// A pump that found the descriptors idle spares the loop one look; the next pass looks.
TEST(MessageLoop, AnIdleNoteSkipsOneLookAtTheDescriptors) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  Fixture f;
  int calls = 0;
  f.loop.watchFd(pipeFds[0], [&] {
    char c;
    if (read(pipeFds[0], &c, 1) == 1) ++calls;
  });
  ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
  f.loop.noteFdsIdle();
  f.loop.processPending();
  EXPECT_EQ(calls, 0);
  f.loop.processPending();
  EXPECT_EQ(calls, 1);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

#endif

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
