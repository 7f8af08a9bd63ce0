#include "host/loop/signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace host::loop {

SignalWatch::SignalWatch(MessageLoop& loop, std::initializer_list<int> signals) : loop_(loop) {
  sigemptyset(&set_);
  for (int s : signals) sigaddset(&set_, s);
  pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  fd_ = signalfd(-1, &set_, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    throw std::system_error(error, std::generic_category(), "signalfd");
  }
  loop_.watchFd(fd_, [this] {
    if (onSignal) drain();
  });
}

void SignalWatch::drain() {
  signalfd_siginfo info{};
  while (read(fd_, &info, sizeof info) == ssize_t(sizeof info)) {
    if (!onSignal) continue;
    if (received_ == 0) received_ = int(info.ssi_signo);
    onSignal(int(info.ssi_signo));
  }
}

namespace {

// Other threads keep the signal blocked; raised on this one, it is pending here only, and
// lifting the block delivers it to its default action, which ends the process.
[[noreturn]] void EndBy(int signal) {
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal, &plain, nullptr);
  raise(signal);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  _exit(128 + signal);  // a signal whose default action is not to end the process
}

}  // namespace

// Signals that came after the last look are consumed rather than let through to their
// default action as the block is lifted: the program is winding down already.
SignalWatch::~SignalWatch() {
  loop_.unwatchFd(fd_);
  signalfd_siginfo info{};
  while (read(fd_, &info, sizeof info) == ssize_t(sizeof info)) {
  }
  close(fd_);
  if (endsBySignal && received_ != 0) EndBy(received_);
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace host::loop
