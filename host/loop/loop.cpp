#include "host/loop/loop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "host/error.h"
#include "host/loop/platform.h"

namespace host::loop {

int64_t RealClock::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {
using Seconds = std::chrono::sys_seconds;

Seconds FromWallTime(const WallTime& w) {
  using namespace std::chrono;
  const sys_days day = sys_days(year(w.year) / month(unsigned(w.month)) / 1) + days(w.day - 1);
  return day + hours(w.hour) + minutes(w.minute) + seconds(w.second);
}

WallTime ToWallTime(Seconds t) {
  using namespace std::chrono;
  const sys_days day = floor<days>(t);
  const year_month_day ymd(day);
  const hh_mm_ss<seconds> time(t - day);
  return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(time.hours().count()),
          int(time.minutes().count()), int(time.seconds().count())};
}
}  // namespace

// Calendar arithmetic only: no time zone applies.
WallTime SystemWallClock::now() const { return platform::LocalNow(); }

FollowingWallClock::FollowingWallClock(const Clock& clock, WallTime start)
    : clock_(clock), startMs_(clock.nowMs() - start.millisecond) {
  start.millisecond = 0;
  start_ = std::time_t(FromWallTime(start).time_since_epoch().count());
}

WallTime FollowingWallClock::now() const {
  const int64_t elapsed = clock_.nowMs() - startMs_;
  WallTime w = ToWallTime(Seconds(std::chrono::seconds(int64_t(start_) + elapsed / 1000)));
  w.millisecond = int(elapsed % 1000);
  return w;
}

namespace {
// The first due time a whole number of intervals after `due` that is not in the past.
int64_t NextDue(int64_t due, uint32_t interval, int64_t now) {
  int64_t next = due + interval;
  if (next < now) next += (now - next + interval - 1) / interval * interval;
  return next;
}
}  // namespace

MessageLoop::MessageLoop(Clock& clock) : clock_(clock) {}
MessageLoop::~MessageLoop() = default;

void MessageLoop::post(std::function<void()> task) {
  std::lock_guard lock(tasksMutex_);
  tasks_.push_back(std::move(task));
  tasksPosted_.notify_one();
  if (waker_) waker_();
}

void MessageLoop::setWaker(std::function<void()> waker) {
  std::lock_guard lock(tasksMutex_);
  waker_ = std::move(waker);
}

bool MessageLoop::setTimer(WindowHandle window, intptr_t id, uint32_t intervalMs, TimerProc proc) {
  if (!proc) return false;
  intervalMs = std::max<uint32_t>(intervalMs, 10);
  const Key key{window, id};
  const int64_t now = clock_.nowMs();
  int64_t due = now + intervalMs;
  if (!timers_.count(key))
    for (auto d = deliveries_.rbegin(); d != deliveries_.rend(); ++d)
      if (d->key == key) {
        due = NextDue(d->due, intervalMs, now);
        break;
      }
  timers_[key] = Timer{due, intervalMs, ++sequence_, std::move(proc)};
  return true;
}

bool MessageLoop::killTimer(WindowHandle window, intptr_t id) { return timers_.erase({window, id}) > 0; }

bool MessageLoop::hasTimer(WindowHandle window, intptr_t id) const { return timers_.count({window, id}) > 0; }

bool MessageLoop::runTasks() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(tasksMutex_);
    batch.swap(tasks_);
  }
  for (auto& task : batch) {
    if (quitting_) break;
    try {
      task();
    } catch (...) {
      reportCurrentException("a posted task");
    }
  }
  return !batch.empty();
}

void MessageLoop::watchFd(int fd, std::function<void()> onReadable) { fds_[fd] = std::move(onReadable); }

void MessageLoop::unwatchFd(int fd) { fds_.erase(fd); }

std::vector<int> MessageLoop::watchedFds() const {
  std::vector<int> out;
  for (const auto& [fd, handler] : fds_) out.push_back(fd);
  return out;
}

void MessageLoop::pollFds() {
  if (fds_.empty()) return;
  for (int fd : platform::ReadableNow(watchedFds())) {
    if (quitting_) return;
    auto it = fds_.find(fd);  // an earlier handler may have stopped watching it
    if (it == fds_.end()) continue;
    auto handler = it->second;
    try {
      handler();
    } catch (...) {
      reportCurrentException("a descriptor's handler");
    }
  }
}

void MessageLoop::reportCurrentException(const std::string& where) noexcept {
  try {
    const std::string message = "error in " + where + ": " + DescribeCurrentException();
    if (reported_.count(message)) return;
    if (reported_.size() < 256) reported_.insert(message);
    if (errorSink_) errorSink_(message);
    else std::fprintf(stderr, "%s: %s\n", platform::ProgramShortName().c_str(), message.c_str());
  } catch (...) {
    // Nothing more can be said; the loop still goes on.
  }
}

bool MessageLoop::nextDue(int64_t limit, Key& key) const {
  const Timer* best = nullptr;
  for (const auto& [k, t] : timers_) {
    if (t.due > limit) continue;
    if (!best || t.due < best->due || (t.due == best->due && t.sequence < best->sequence)) {
      best = &t;
      key = k;
    }
  }
  return best != nullptr;
}

void MessageLoop::fire(const Key& key) {
  auto it = timers_.find(key);
  if (it == timers_.end()) return;
  // Rearm first, as the system does: the callback may kill or replace the timer.
  const int64_t due = it->second.due;
  const uint64_t sequence = it->second.sequence;
  it->second.due = NextDue(due, it->second.interval, clock_.nowMs());
  TimerProc proc = it->second.proc;  // the callback may erase the entry
  deliveries_.push_back({key, due});
  try {
    proc(key.first, WM_TIMER, key.second, uint32_t(clock_.nowMs()));
  } catch (...) {
    reportCurrentException("a timer's callback");
  }
  deliveries_.pop_back();
  // Periods that passed while the callback ran are skipped too.
  it = timers_.find(key);
  if (it != timers_.end() && it->second.sequence == sequence)
    it->second.due = NextDue(due, it->second.interval, clock_.nowMs());
}

void MessageLoop::processPending() {
  runTasks();
  if (!fdsIdle_) pollFds();
  fdsIdle_ = false;
  const int64_t now = clock_.nowMs();
  // Each timer due now fires once; timers rearmed by this pass wait for the next one.
  std::vector<Key> due;
  for (const auto& [k, t] : timers_)
    if (t.due <= now) due.push_back(k);
  std::sort(due.begin(), due.end(), [&](const Key& a, const Key& b) {
    return timers_.at(a).sequence < timers_.at(b).sequence;
  });
  for (const Key& k : due) {
    if (quitting_) return;
    auto it = timers_.find(k);
    if (it != timers_.end() && it->second.due <= now) fire(k);
  }
}

void MessageLoop::advance(int64_t ms) {
  auto* virtualClock = dynamic_cast<VirtualClock*>(&clock_);
  if (!virtualClock) return;
  const int64_t target = clock_.nowMs() + ms;
  runTasks();
  Key key;
  while (!quitting_ && nextDue(target, key)) {
    virtualClock->set(std::max(clock_.nowMs(), timers_.at(key).due));
    fire(key);
    runTasks();
  }
  if (!quitting_) virtualClock->set(target);
}

int MessageLoop::run() {
  while (!quitting_) {
    processPending();
    if (quitting_) break;
    // Between timers the loop sleeps until something wakes it: input, a posted task
    // (through the waker), or a watched descriptor when the wait includes them; a
    // second is only a bound. Each needless wake costs a round of the display's
    // event handling, ten times a second at least for a playing animation.
    int64_t wait = fds_.empty() || (pump_ && pumpWakesOnFds_) ? 1000 : 50;
    const int64_t now = clock_.nowMs();
    for (const auto& [k, t] : timers_) wait = std::min(wait, std::max<int64_t>(0, t.due - now));
    {
      std::unique_lock lock(tasksMutex_);
      if (!tasks_.empty()) wait = 0;
      // Without a pump, a posted task ends the wait; with one, the waker does.
      if (!pump_) tasksPosted_.wait_for(lock, std::chrono::milliseconds(wait), [this] { return !tasks_.empty(); });
    }
    if (pump_) pump_(int(wait));
  }
  return exitCode_;
}

void MessageLoop::quit(int code) {
  if (quitting_) return;
  quitting_ = true;
  exitCode_ = code;
}

}  // namespace host::loop
