// Umbrex.scr: whatever the arguments (show, configure, preview), it opens the same scene:
// in a full-screen window of its own, or, when a screen-saver daemon names a window of
// its own in XSCREENSAVER_WINDOW, inside that window.
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "anigif/core/ucAniGIF.h"
#include "app/UmbrexSS.h"
#include "app/scene.h"
#include "host/display/display.h"
#include "host/error.h"
#include "host/forms/forms.h"
#include "host/loop/signals.h"

namespace {

// A display server that does not answer (an address that swallows the connection) can
// keep the connection attempt waiting for minutes; a screen saver that cannot show
// itself says so promptly instead.
constexpr auto kDisplayDeadline = std::chrono::milliseconds(4000);

// An environment value as it can be shown on a terminal: control characters as '?'.
std::string Printable(const char* text) {
  std::string s = text;
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return s;
}

std::unique_ptr<host::display::Display> OpenDisplay(uint32_t foreignWindow, std::string* error) {
  std::mutex m;
  std::condition_variable done;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (!done.wait_for(lock, kDisplayDeadline, [&] { return finished; })) {
      std::fprintf(stderr, "Umbrex.scr: no display: the display server did not answer within %lld ms\n",
                   (long long)kDisplayDeadline.count());
      std::_Exit(1);
    }
  });
  auto display = host::display::CreateSdlDisplay(error, foreignWindow);
  {
    std::lock_guard lock(m);
    finished = true;
  }
  done.notify_one();
  watchdog.join();
  return display;
}

// The window a screen-saver daemon made for us, 0 when there is none (the variable is
// unset or empty). False when the variable holds something that is not a window id.
bool DaemonWindow(uint32_t* window) {
  *window = 0;
  const char* named = std::getenv("XSCREENSAVER_WINDOW");
  if (!named || !*named) return true;
  if (host::display::ParseWindowId(named, window)) return true;
  std::fprintf(stderr, "Umbrex.scr: XSCREENSAVER_WINDOW \"%s\" is not a window id (decimal, or hex after 0x)\n",
               Printable(named).c_str());
  return false;
}

}  // namespace

int main(int, char**) {
  host::loop::RealClock clock;
  host::loop::MessageLoop loop(clock);
  // Before any thread starts, so that every thread leaves these signals to the loop.
  // Daemons end a saver with SIGTERM; a closed terminal sends SIGHUP. Once the window
  // and the pointer are restored, the saver dies by the signal, as daemons expect of it.
  host::loop::SignalWatch termination(loop, {SIGTERM, SIGINT, SIGHUP});
  termination.endsBySignal = true;

  uint32_t daemonWindow = 0;
  if (!DaemonWindow(&daemonWindow)) return 1;
  std::string error;
  auto display = OpenDisplay(daemonWindow, &error);
  if (!display) {
    const char* name = std::getenv("DISPLAY");
    const std::string where = name ? "DISPLAY \"" + Printable(name) + "\"" : "DISPLAY not set";
    if (daemonWindow)
      std::fprintf(stderr, "Umbrex.scr: cannot show the screen saver in window 0x%x (%s; %s)\n", daemonWindow,
                   where.c_str(), error.c_str());
    else
      std::fprintf(stderr, "Umbrex.scr: no display to show the screen saver on (%s; %s)\n", where.c_str(),
                   error.c_str());
    return 1;
  }
  host::loop::SystemWallClock wallClock;
  anigif::ucAniGIF::Register();
  host::forms::Form form(umbrex::UmbrexSSDesign(), *display, loop);
  umbrex::UmbrexSS window(form, wallClock);
  if (daemonWindow) window.FitSmallWindows();
  // A termination request closes the window as a close request does: through its
  // unload handler, which shows the pointer again; the signal then ends the process.
  termination.onSignal = [&form](int) { form.unload(); };
  try {
    form.load();
  } catch (...) {
    std::fprintf(stderr, "Umbrex.scr: %s\n", host::DescribeCurrentException().c_str());
    return 1;
  }
  if (form.ended()) return 0;
  return loop.run();
}
