#include "host/loop/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace host::loop {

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

void SignalWatch::end(int signal) {
  if (beforeEnd) beforeEnd();
  EndBy(signal);
}

void SignalWatch::drain() {
  signalfd_siginfo info{};
  while (read(fd_, &info, sizeof info) == ssize_t(sizeof info)) {
    if (!onSignal) continue;
    if (received_ == 0) received_ = int(info.ssi_signo);
    onSignal(int(info.ssi_signo));
  }
}


void SignalWatch::endIfNotTakenWithin(std::chrono::milliseconds grace) {
  if (watchdog_.joinable()) return;
  if (pipe2(stop_, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  // Made on a thread that blocks the signals, the watchdog blocks them too: it only looks.
  watchdog_ = std::thread([this, grace] { watch(grace); });
}

// Looks at the signal descriptor without reading it: a signal still there `grace` after
// it came is one the loop is not taking. A descriptor that stays readable because the
// loop simply left it (onSignal unset) is looked at again only after another grace.
void SignalWatch::watch(std::chrono::milliseconds grace) {
  const int graceMs = int(grace.count());
  for (;;) {
    pollfd both[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(both, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (both[1].revents) return;
    pollfd stop{stop_[0], POLLIN, 0};
    if (poll(&stop, 1, graceMs) != 0) return;  // ending, or the poll failed
    pollfd still{fd_, POLLIN, 0};
    if (poll(&still, 1, 0) == 1) {
      signalfd_siginfo info{};
      if (read(fd_, &info, sizeof info) == ssize_t(sizeof info)) end(int(info.ssi_signo));
    }
  }
}

// Signals that came after the last look are consumed rather than let through to their
// default action as the block is lifted: the program is winding down already.
SignalWatch::~SignalWatch() {
  if (watchdog_.joinable()) {
    const char end = 1;
    while (write(stop_[1], &end, 1) < 0 && errno == EINTR) {
    }
    watchdog_.join();
    close(stop_[0]);
    close(stop_[1]);
  }
  loop_.unwatchFd(fd_);
  signalfd_siginfo info{};
  while (read(fd_, &info, sizeof info) == ssize_t(sizeof info)) {
  }
  close(fd_);
  if (endsBySignal && received_ != 0) end(received_);
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace host::loop
