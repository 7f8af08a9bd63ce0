// Umbrex.scr: the scene, or the user's own GIFs in place of its animation (options, else
// the configuration file), in a full-screen window of its own or, when a screen-saver
// daemon names a window of its own (XSCREENSAVER_WINDOW, else --window-id), inside that
// window. The classic show, configure and preview switches all open the same scene.
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "anigif/core/ucAniGIF.h"
#include "app/UmbrexSS.h"
#include "app/config.h"
#include "app/options.h"
#include "app/screens.h"
#include "app/wrapped_path.h"
#include "host/display/display.h"
#include "host/error.h"
#include "host/forms/forms.h"
#include "host/loop/signals.h"
#include "host/net/downloader.h"

namespace {

// A display server that does not answer (an address that swallows the connection) can
// keep the connection attempt waiting for minutes; a screen saver that cannot show
// itself says so promptly instead.
constexpr auto kDisplayDeadline = std::chrono::milliseconds(4000);

using umbrex::Printable;

// The program's name as started, for every message.
std::string program = "umbrex";

// Runs `open` (a connection to a display server), ending the program with one line when
// the server does not answer within the deadline.
template <typename Open>
auto WithinDeadline(Open open) {
  std::mutex m;
  std::condition_variable done;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (!done.wait_for(lock, kDisplayDeadline, [&] { return finished; })) {
      std::fprintf(stderr, "%s: no display: the display server did not answer within %lld ms\n", program.c_str(),
                   (long long)kDisplayDeadline.count());
      std::_Exit(1);
    }
  });
  auto display = open();
  {
    std::lock_guard lock(m);
    finished = true;
  }
  done.notify_one();
  watchdog.join();
  return display;
}

// The window a screen-saver daemon made for us, 0 when there is none (the variable is
// unset or empty, and no --window-id was given). False when the variable holds
// something that is not a window id.
bool DaemonWindow(uint32_t argumentWindow, uint32_t* window) {
  *window = 0;
  const char* named = std::getenv("XSCREENSAVER_WINDOW");
  if (!named || !*named) {
    *window = argumentWindow;
    return true;
  }
  if (host::display::ParseWindowId(named, window)) return true;
  std::fprintf(stderr, "%s: XSCREENSAVER_WINDOW \"%s\" is not a window id (decimal, or hex after 0x)\n",
               program.c_str(), Printable(named).c_str());
  return false;
}

// The line that says what is wrong stays the last thing on the terminal: the usage is
// one option away.
int UsageError(const std::string& error) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), error.c_str(), program.c_str());
  return 2;
}

// Help and version go to stdout; a failed write (a closed pipe, a full disk) is an error.
int Print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write to standard output\n", program.c_str());
    return 1;
  }
  return 0;
}

// The configuration file's settings, its problems said on stderr, each once.
umbrex::Settings FileSettings() {
  const std::filesystem::path path = umbrex::ConfigPath(std::getenv);
  if (path.empty()) return {};
  const char* home = std::getenv("HOME");
  const umbrex::ConfigFile file = umbrex::ReadConfig(path, home ? home : "");
  const std::string where = Printable(umbrex::Utf8FromPath(path));
  for (const umbrex::ConfigProblem& p : file.problems) {
    if (p.line > 0) std::fprintf(stderr, "%s: %s:%d: %s\n", program.c_str(), where.c_str(), p.line, p.message.c_str());
    else std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), where.c_str(), p.message.c_str());
  }
  return file.settings;
}

// A Wayland session's outputs: by default where WAYLAND_DISPLAY names a compositor
// that offers the layer shell, or when asked for; nullptr (and why) otherwise.
std::unique_ptr<host::display::Screens> WaylandScreens(const std::string& backend, std::string* error) {
  if (backend == "x11") return nullptr;
  const char* named = std::getenv("WAYLAND_DISPLAY");
  if (backend.empty() && (!named || !*named)) return nullptr;
  return WithinDeadline([&] { return host::display::CreateWaylandScreens(error); });
}

// The scene on every output; ends as the single window does, and with status 1 and one
// line when the compositor goes away.
int RunOnEveryScreen(host::display::Screens& screens, host::loop::MessageLoop& loop,
                     host::loop::SignalWatch& termination, const umbrex::SceneOptions& options) {
  umbrex::EveryScreen every(screens, loop, options);
  termination.onSignal = [&every](int) { every.unload(); };
  termination.endIfNotTakenWithin(std::chrono::milliseconds(50));
  try {
    every.load();
  } catch (...) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), host::DescribeCurrentException().c_str());
    return 1;
  }
  const int status = loop.run();
  if (screens.lost().empty()) return status;
  std::fprintf(stderr, "%s: the Wayland session ended: %s\n", program.c_str(), screens.lost().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A message to a standard error whose reader has gone (a daemon's log pipe, a closed
  // terminal) fails instead of ending the saver.
  std::signal(SIGPIPE, SIG_IGN);
  program = umbrex::ProgramName(argc > 0 ? argv[0] : nullptr);
  const umbrex::CommandLine line = umbrex::ParseCommandLine({argv + std::min(argc, 1), argv + argc});
  switch (line.action) {
    case umbrex::CommandLine::Action::Help: return Print(umbrex::Usage(program));
    case umbrex::CommandLine::Action::Version: return Print(program + " " + UMBREX_VERSION + "\n");
    case umbrex::CommandLine::Action::Error: return UsageError(line.error);
    case umbrex::CommandLine::Action::Run: break;
  }
  uint32_t argumentWindow = 0;
  if (!line.windowId.empty() && !host::display::ParseWindowId(line.windowId, &argumentWindow))
    return UsageError("--window-id \"" + Printable(line.windowId) + "\" is not a window id (decimal, or hex after 0x)");
  umbrex::Settings settings = umbrex::Merge(line, FileSettings());
  for (std::string& folder : settings.folders) folder = umbrex::UnfoldWrappedPath(folder);
  for (std::string& gif : settings.gifs) gif = umbrex::UnfoldWrappedPath(gif);

  host::loop::RealClock clock;
  host::loop::MessageLoop loop(clock);
  // Before any thread starts, so that every thread leaves these signals to the loop.
  // Daemons end a saver with SIGTERM; a closed terminal sends SIGHUP. Once the window
  // and the pointer are restored, the saver dies by the signal, as daemons expect of it.
  host::loop::SignalWatch termination(loop, {SIGTERM, SIGINT, SIGHUP});
  termination.endsBySignal = true;
  // A download being saved into the cache, or saved and waiting for its GIF to load, is
  // never finished now: its file goes with the process rather than waiting for a later tidy.
  termination.beforeEnd = host::net::DropCacheOffers;

  uint32_t daemonWindow = 0;
  if (!DaemonWindow(argumentWindow, &daemonWindow)) return 1;
  host::loop::SystemWallClock wallClock;
  anigif::ucAniGIF::Register();
  umbrex::SceneOptions scene{settings, [](const std::string& message) {
                               std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
                             }, &wallClock, daemonWindow != 0};
  std::string error;
  if (auto screens = daemonWindow ? nullptr : WaylandScreens(line.displayBackend, &error))
    return RunOnEveryScreen(*screens, loop, termination, scene);
  if (line.displayBackend == "wayland") {
    std::fprintf(stderr, "%s: cannot show the screen saver on Wayland: %s\n", program.c_str(), error.c_str());
    return 1;
  }
  auto display = WithinDeadline([&] { return host::display::CreateSdlDisplay(&error, daemonWindow); });
  if (!display) {
    const char* name = std::getenv("DISPLAY");
    const std::string where = name ? "DISPLAY \"" + Printable(name) + "\"" : "DISPLAY not set";
    if (daemonWindow)
      std::fprintf(stderr, "%s: cannot show the screen saver in window 0x%x (%s; %s)\n", program.c_str(), daemonWindow,
                   where.c_str(), error.c_str());
    else
      std::fprintf(stderr, "%s: no display to show the screen saver on (%s; %s)\n", program.c_str(), where.c_str(),
                   error.c_str());
    return 1;
  }
  umbrex::Scene only(*display, loop, scene, std::random_device{}());
  host::forms::Form& form = only.form();
  // A termination request closes the window as a close request does: through its
  // unload handler, which shows the pointer again; the signal then ends the process.
  termination.onSignal = [&form](int) { form.unload(); };
  // A large GIF loading holds the loop for seconds; a signal is never kept waiting that long.
  termination.endIfNotTakenWithin(std::chrono::milliseconds(50));
  try {
    form.load();
  } catch (...) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), host::DescribeCurrentException().c_str());
    return 1;
  }
  if (form.ended()) return 0;
  return loop.run();
}
