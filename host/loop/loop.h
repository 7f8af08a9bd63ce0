// host/loop: the single-threaded message loop. Posted tasks, window-message timers
// (set and killed by window and id; each expiry calls its callback on the loop), and a
// clock that tests replace with a virtual one to run timers deterministically.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace host::loop {

using WindowHandle = uint32_t;
constexpr uint32_t WM_TIMER = 0x0113;

// Monotonic milliseconds.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t nowMs() const = 0;
};

class RealClock : public Clock {
 public:
  int64_t nowMs() const override;
};

// Time moves only when the loop is told to advance it.
class VirtualClock : public Clock {
 public:
  int64_t nowMs() const override { return now_; }
  void set(int64_t ms) { now_ = ms; }

 private:
  int64_t now_ = 0;
};

// Local calendar date and time of day.
struct WallTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual WallTime now() const = 0;
};

// The system's local time (localtime_r, so the TZ setting and faketime apply).
class SystemWallClock : public WallClock {
 public:
  WallTime now() const override;
};

// A wall clock for tests: starts at a given moment and follows a Clock.
class FollowingWallClock : public WallClock {
 public:
  FollowingWallClock(const Clock& clock, WallTime start);
  WallTime now() const override;

 private:
  const Clock& clock_;
  int64_t startMs_;
  std::time_t start_;
};

using TimerProc = std::function<void(WindowHandle window, uint32_t message, intptr_t id, uint32_t timeMs)>;

class MessageLoop {
 public:
  explicit MessageLoop(Clock& clock);
  ~MessageLoop();

  Clock& clock() { return clock_; }

  // Any thread may post; the task runs on the loop.
  void post(std::function<void()> task);

  // Arms a repeating timer that calls `proc` every `intervalMs` until killed. Setting an
  // id that exists for the window replaces it. An interval below 10 ms is taken as 10 ms.
  bool setTimer(WindowHandle window, intptr_t id, uint32_t intervalMs, TimerProc proc);
  bool killTimer(WindowHandle window, intptr_t id);
  bool hasTimer(WindowHandle window, intptr_t id) const;
  size_t timerCount() const { return timers_.size(); }

  // Runs posted tasks and every timer that is due now, once each.
  void processPending();

  // Virtual clock: moves time forward by `ms`, running every expiry on the way in time
  // order (ties in the order the timers were set), with the clock at each expiry's time.
  void advance(int64_t ms);

  // Waits for platform events up to a timeout and dispatches them; set by the display.
  void setEventPump(std::function<void(int timeoutMs)> pump) { pump_ = std::move(pump); }

  // Runs until quit() and returns its code.
  int run();
  void quit(int code);
  bool quitting() const { return quitting_; }

 private:
  struct Timer {
    int64_t due;
    uint32_t interval;
    uint64_t sequence;
    TimerProc proc;
  };
  using Key = std::pair<WindowHandle, intptr_t>;

  bool runTasks();
  // The key of the earliest timer due at or before `limit`, if any.
  bool nextDue(int64_t limit, Key& key) const;
  void fire(const Key& key);

  Clock& clock_;
  std::mutex tasksMutex_;
  std::deque<std::function<void()>> tasks_;
  std::map<Key, Timer> timers_;
  uint64_t sequence_ = 0;
  std::function<void(int)> pump_;
  bool quitting_ = false;
  int exitCode_ = 0;
};

}  // namespace host::loop
