// Signals as messages: chosen POSIX signals are taken away from their default actions
// and each arrival is handed to the loop like any other input, so that a termination
// request ends the program by the same path as a close request and no handler code runs
// inside a signal handler.
//
// A host program makes one SignalWatch(loop, {SIGINT, SIGTERM}) first thing in main(),
// before any thread starts (the display and the downloader start threads), and sets
// onSignal, typically to form.unload().
#pragma once

#include <signal.h>

#include <functional>
#include <initializer_list>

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

 private:
  void drain();
  MessageLoop& loop_;
  sigset_t set_{}, previous_{};
  int fd_ = -1;
};

}  // namespace host::loop
