// The loop on POSIX systems.
#include <errno.h>
#include <poll.h>

#include <ctime>

#include "host/loop/platform.h"

namespace host::loop::platform {

// From the precise clock: std::time reads a coarse copy that may lag a few milliseconds
// behind the turn of a second. localtime_r, so that the TZ setting and faketime apply.
WallTime LocalNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ts.tv_nsec / 1000000)};
}

std::vector<int> ReadableNow(const std::vector<int>& fds) {
  std::vector<pollfd> polled;
  for (int fd : fds) polled.push_back({fd, POLLIN, 0});
  std::vector<int> readable;
  if (poll(polled.data(), nfds_t(polled.size()), 0) <= 0) return readable;
  for (const pollfd& p : polled)
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) readable.push_back(p.fd);
  return readable;
}

std::string ProgramShortName() { return program_invocation_short_name; }

}  // namespace host::loop::platform
