#include "host/loop/loop.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace host::loop {

int64_t RealClock::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {
WallTime FromTm(const std::tm& tm) {
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}
}  // namespace

WallTime SystemWallClock::now() const {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return FromTm(tm);
}

FollowingWallClock::FollowingWallClock(const Clock& clock, WallTime start)
    : clock_(clock), startMs_(clock.nowMs()) {
  std::tm tm{};
  tm.tm_year = start.year - 1900;
  tm.tm_mon = start.month - 1;
  tm.tm_mday = start.day;
  tm.tm_hour = start.hour;
  tm.tm_min = start.minute;
  tm.tm_sec = start.second;
  start_ = timegm(&tm);  // calendar arithmetic only: no time zone applies
}

WallTime FollowingWallClock::now() const {
  std::time_t t = start_ + std::time_t((clock_.nowMs() - startMs_) / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return FromTm(tm);
}

MessageLoop::MessageLoop(Clock& clock) : clock_(clock) {}
MessageLoop::~MessageLoop() = default;

void MessageLoop::post(std::function<void()> task) {
  std::lock_guard lock(tasksMutex_);
  tasks_.push_back(std::move(task));
}

bool MessageLoop::setTimer(WindowHandle window, intptr_t id, uint32_t intervalMs, TimerProc proc) {
  if (!proc) return false;
  intervalMs = std::max<uint32_t>(intervalMs, 10);
  timers_[{window, id}] = Timer{clock_.nowMs() + intervalMs, intervalMs, ++sequence_, std::move(proc)};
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
    task();
  }
  return !batch.empty();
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
  it->second.due = clock_.nowMs() + it->second.interval;
  TimerProc proc = it->second.proc;  // the callback may erase the entry
  proc(key.first, WM_TIMER, key.second, uint32_t(clock_.nowMs()));
}

void MessageLoop::processPending() {
  runTasks();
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
    int64_t wait = 50;
    const int64_t now = clock_.nowMs();
    for (const auto& [k, t] : timers_) wait = std::min(wait, std::max<int64_t>(0, t.due - now));
    {
      std::lock_guard lock(tasksMutex_);
      if (!tasks_.empty()) wait = 0;
    }
    if (pump_) pump_(int(wait));
    else std::this_thread::sleep_for(std::chrono::milliseconds(wait));
  }
  return exitCode_;
}

void MessageLoop::quit(int code) {
  if (quitting_) return;
  quitting_ = true;
  exitCode_ = code;
}

}  // namespace host::loop
