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
  while (read(fd_, &info, sizeof info) == ssize_t(sizeof info))
    if (onSignal) onSignal(int(info.ssi_signo));
}

// Signals that came after the last look are consumed rather than let through to their
// default action as the block is lifted: the program is winding down already.
SignalWatch::~SignalWatch() {
  loop_.unwatchFd(fd_);
  signalfd_siginfo info{};
  while (read(fd_, &info, sizeof info) == ssize_t(sizeof info)) {
  }
  close(fd_);
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace host::loop
