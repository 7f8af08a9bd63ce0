#include "host/display/x11_window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

namespace host::display::x11 {

namespace {

// Xlib has one error handler for the whole process, so the window it watches for is
// process-wide too; a program adopts at most one window.
std::atomic<uint32_t> watched{0};
std::atomic<int> errors{0};
XErrorHandler previous = nullptr;  // Xlib's own, as found before ours went in
std::mutex heldMutex;
bool held = false;        // guarded by heldMutex
XErrorEvent firstHeld{};  // guarded by heldMutex

int OnError(Display* display, XErrorEvent* e) {
  const uint32_t w = watched.load();
  if (w == 0) return previous ? previous(display, e) : 0;
  if (e->resourceid == w) {
    errors.fetch_add(1);
    return 0;
  }
  // Nothing may be asked of the display from in here: the error is judged later.
  std::lock_guard lock(heldMutex);
  if (!held) firstHeld = *e;
  held = true;
  return 0;
}

}  // namespace

void TolerateErrorsAbout(uint32_t window) {
  watched.store(window);
  errors.store(0);
  XErrorHandler mine = OnError;
  XErrorHandler before = XSetErrorHandler(mine);
  // Put in again after SDL has started, ours would find SDL's own in front of Xlib's,
  // and SDL's passes errors on to ours: a loop. Xlib's is the one we pass them to.
  if (before != mine && !previous) previous = before;
}

int ErrorsAboutWindow() { return errors.load(); }

bool SettleErrors(uint32_t window) {
  XErrorEvent first{};
  {
    std::lock_guard lock(heldMutex);
    if (!held) return false;
    held = false;
    first = firstHeld;
  }
  std::string ignored;
  if (!WindowExists(window, &ignored)) return true;
  if (previous) previous(first.display, &first);
  return false;
}

bool WindowExists(uint32_t window, std::string* error) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    *error = "the display server cannot be reached";
    return false;
  }
  XWindowAttributes attributes{};
  const bool exists = XGetWindowAttributes(display, Window(window), &attributes) != 0;
  XCloseDisplay(display);
  char id[16];
  std::snprintf(id, sizeof id, "0x%x", unsigned(window));
  if (!exists) *error = std::string("there is no window ") + id + " on this display";
  else if (attributes.c_class == InputOnly) *error = std::string("window ") + id + " is input-only: nothing can be drawn into it";
  return exists && attributes.c_class != InputOnly;
}

namespace {
Display* SdlConnection(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}
}  // namespace

bool WatchWindow(SDL_Window* adopted, uint32_t window) {
  Display* display = SdlConnection(adopted);
  if (!display) return false;
  XSelectInput(display, Window(window), ExposureMask | StructureNotifyMask);
  XSync(display, False);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  return true;
}

WaitResult WaitForEvents(SDL_Window* window, int timeoutMs, int wakeFd, const std::vector<int>& fds) {
  Display* display = window ? SdlConnection(window) : nullptr;
  // Events Xlib has read already are waiting in its queue, not on the connection.
  if (timeoutMs <= 0 || (display && XEventsQueued(display, QueuedAfterFlush) > 0)) return {};
  std::vector<pollfd> p;
  if (display) p.push_back({ConnectionNumber(display), POLLIN, 0});
  const size_t wake = p.size();
  if (wakeFd >= 0) p.push_back({wakeFd, POLLIN, 0});
  for (int fd : fds) p.push_back({fd, POLLIN, 0});
  const int ready = poll(p.data(), nfds_t(p.size()), timeoutMs);
  if (ready == 0) return {false, false};
  if (ready < 0) return {};
  WaitResult result{true, false};
  for (size_t i = p.size() - fds.size(); i < p.size(); ++i) result.fds = result.fds || p[i].revents != 0;
  if (wakeFd >= 0 && (p[wake].revents & POLLIN)) {
    // Emptied only when it ended a wait: a wake that comes while there is none ends the
    // next one.
    uint64_t count;
    while (read(wakeFd, &count, sizeof count) == ssize_t(sizeof count)) {
    }
  }
  return result;
}

void* Connection(SDL_Window* adopted) { return SdlConnection(adopted); }

void Sync(void* connection) { XSync(static_cast<Display*>(connection), False); }

bool IsDestroyed(const SDL_SysWMmsg* message, uint32_t window) {
  if (!message || message->subsystem != SDL_SYSWM_X11) return false;
  const XEvent& e = message->msg.x11.event;
  return e.type == DestroyNotify && e.xdestroywindow.window == Window(window);
}

}  // namespace host::display::x11
