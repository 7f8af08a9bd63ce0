// host/loop: the single-threaded message loop. Posted tasks, window-message timers
// (set and killed by window and id; each expiry calls its callback on the loop), watched
// file descriptors, and a clock that tests replace with a virtual one to run timers
// deterministically. It is also the boundary where errors that escape a handler stop.
//
// A host program makes one RealClock and one MessageLoop on its main thread, builds its
// form on them, calls form.load(), then run(), which returns the code given to quit()
// (form.end() and form.unload() quit). Every handler runs on that thread; other threads
// only post(). Tests use a VirtualClock and advance() instead of run().
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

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
  int millisecond = 0;  // into the second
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

  // Any thread may post; the task runs on the loop, which wakes for it at once.
  void post(std::function<void()> task);
  // Wakes a loop that waits inside its event pump; called by post() on the posting
  // thread, so it must be thread-safe. Set by whoever sets the pump.
  void setWaker(std::function<void()> waker);

  // Arms a repeating timer that calls `proc` every `intervalMs` until killed. Setting an
  // id that exists for the window replaces it, counting from now. An interval below 10 ms
  // is taken as 10 ms.
  //
  // Timers keep their phase: each expiry is due a whole number of intervals after the
  // previous one, whatever the callbacks cost; periods missed entirely are skipped, not
  // delivered in a burst. A timer killed in its own callback and set again there (a
  // one-shot timer re-armed for its next period) counts from the due time of the expiry
  // being delivered, by the same rule.
  bool setTimer(WindowHandle window, intptr_t id, uint32_t intervalMs, TimerProc proc);
  bool killTimer(WindowHandle window, intptr_t id);
  bool hasTimer(WindowHandle window, intptr_t id) const;
  size_t timerCount() const { return timers_.size(); }

  // Runs posted tasks, the handlers of readable watched descriptors and every timer that
  // is due now, once each.
  void processPending();

  // Virtual clock: moves time forward by `ms`, running every expiry on the way in time
  // order (ties in the order the timers were set), with the clock at each expiry's time.
  void advance(int64_t ms);

  // Waits for platform events up to a timeout and dispatches them; set by the display.
  // A pump that also ends its wait when a watched descriptor becomes readable (see
  // watchedFds()) says so with `wakesOnFds`: the loop then sleeps until its next timer.
  // Otherwise it wakes every 50 ms while descriptors are watched, to look at them.
  void setEventPump(std::function<void(int timeoutMs)> pump, bool wakesOnFds = false) {
    pump_ = std::move(pump);
    pumpWakesOnFds_ = wakesOnFds;
  }

  // Calls `onReadable` from the loop while `fd` has data to read: a handler that leaves
  // it there is called again at once. The caller keeps the descriptor open until it
  // stops watching it.
  void watchFd(int fd, std::function<void()> onReadable);
  void unwatchFd(int fd);
  std::vector<int> watchedFds() const;
  // Said by a pump that wakes on the descriptors when its wait found none of them
  // readable: the loop then spares itself a look at them until the next wait.
  void noteFdsIdle() { fdsIdle_ = true; }

  // An exception that escapes a timer callback, a posted task or any handler the loop's
  // users dispatch stops at this boundary: it is described to the error sink and the
  // loop goes on. The default sink writes one line to stderr; a failure that repeats
  // word for word (a handler that throws on every tick) is reported once.
  void setErrorSink(std::function<void(const std::string& message)> sink) { errorSink_ = std::move(sink); }
  // Reports the exception being handled; call it from inside a catch block.
  void reportCurrentException(const std::string& where) noexcept;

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
  struct Delivery {
    Key key;
    int64_t due;
  };

  bool runTasks();
  void pollFds();
  // The key of the earliest timer due at or before `limit`, if any.
  bool nextDue(int64_t limit, Key& key) const;
  void fire(const Key& key);

  Clock& clock_;
  std::mutex tasksMutex_;
  std::condition_variable tasksPosted_;
  std::deque<std::function<void()>> tasks_;
  std::function<void()> waker_;  // guarded by tasksMutex_
  std::map<Key, Timer> timers_;
  uint64_t sequence_ = 0;
  std::function<void(int)> pump_;
  bool pumpWakesOnFds_ = false;
  bool fdsIdle_ = false;
  std::vector<Delivery> deliveries_;  // expiries being delivered, innermost last
  std::map<int, std::function<void()>> fds_;
  std::function<void(const std::string&)> errorSink_;
  std::set<std::string> reported_;
  bool quitting_ = false;
  int exitCode_ = 0;
};

}  // namespace host::loop
