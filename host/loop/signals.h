// Signals as messages: chosen POSIX signals are taken away from their default actions
// and each arrival is handed to the loop like any other input, so that a termination
// request ends the program by the same path as a close request and no handler code runs
// inside a signal handler.
//
// A host program makes one SignalWatch(loop, {SIGINT, SIGTERM}) first thing in main(),
// before any thread starts (the display and the downloader start threads), sets
// onSignal, typically to form.unload(), and endsBySignal: having cleaned up, the program
// then ends by the signal it took, as it would have without catching it.
#pragma once

#include <signal.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <thread>

#include "host/loop/loop.h"

namespace host::loop {

class SignalWatch {
 public:
  // Blocks the signals for this thread and every thread started after it: construct it
  // before any thread exists, or a thread without the block takes the signal and the
  // default action ends the process on the spot.
  SignalWatch(MessageLoop& loop, std::initializer_list<int> signals);
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Called on the loop with the signal's number; arrivals before it is set are kept.
  // Set it before the loop runs: a kept arrival ends each of the loop's waits at once.
  std::function<void(int signal)> onSignal;

  // When set, a watch that took a signal ends the process by that signal as it is
  // destroyed, that is once everything made after it (a window, its pointer) has been
  // let go: the signal's default action is restored, and the signal raised again and
  // let through. Whoever started the program (a screen-saver daemon, a shell) thus sees
  // it killed by the signal it sent, not exiting of its own accord.
  bool endsBySignal = false;

  // Runs just before the process ends by the signal, either way (after the cleanup, or at
  // once by endIfNotTakenWithin), on whichever thread ends it: the last tidying that must
  // happen even without the cleanup, quick and safe on any thread.
  std::function<void()> beforeEnd;

  // The first signal onSignal was called with; 0 while there has been none.
  int received() const { return received_; }

  // A loop held up for seconds (a large file loading in a handler) would keep a signal
  // waiting all that time. From this call on, a signal the loop has not taken within
  // `grace` ends the process by that signal at once, without the cleanup, as its
  // default action would have: the display server takes back a window and a pointer
  // whose client is gone. Call it once onSignal is set.
  void endIfNotTakenWithin(std::chrono::milliseconds grace);

 private:
  [[noreturn]] void end(int signal);
  void drain();
  void watch(std::chrono::milliseconds grace);
  MessageLoop& loop_;
  sigset_t set_{}, previous_{};
  int fd_ = -1;
  int received_ = 0;
  int stop_[2] = {-1, -1};  // the watchdog's wake-up to end
  std::thread watchdog_;
};

}  // namespace host::loop
