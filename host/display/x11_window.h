// host/display: the X11 side of drawing into a window that another program owns (a
// screen-saver daemon's). Kept apart from the SDL code because the X headers define
// macros (KeyPress, None, Status) that clash with our own names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_SysWMmsg;

namespace host::display::x11 {

// From this call on, X errors no longer reach Xlib's default handler, which would end the
// program on the spot: those about `window` are counted (it was destroyed while we drew
// into it), and any other is held for SettleErrors(). Errors about other resources, or
// naming none, come from the requests SDL makes while it follows a window that has just
// gone (a resize answered with coordinates, a graphics context freed). Call it before
// SDL's video subsystem starts: SDL chains its own handler to the one in place then, and
// puts that one back as it stops, so that errors its last requests meet find ours too.
void TolerateErrorsAbout(uint32_t window);
// How many errors about that window were reported so far.
int ErrorsAboutWindow();
// Judges the errors held since the last call. True when there were some and the window
// no longer exists: its going caused them, and they end the program as the window's
// going does. While the window is still there, the first of them is an error of our own
// making and goes to Xlib's handler as before (which reports it and ends the program).
bool SettleErrors(uint32_t window);

// Whether `window` exists on the display DISPLAY names and can be drawn into, asked on a
// short connection of our own: an id naming no window, or an InputOnly window, is found
// out before SDL takes it up, and the question can be asked while SDL's connection is
// in the middle of an error. Sets `error` when it cannot be used or the display cannot
// be reached.
bool WindowExists(uint32_t window, std::string* error);

// An adopted window sends us nothing by itself: asks, on SDL's connection, for the
// window's size changes, its exposures and its destruction. Selecting these never
// takes anything away from the window's owner (unlike key or button events).
bool WatchWindow(SDL_Window* adopted, uint32_t window);

// Waits up to timeoutMs for the X server to send SDL's connection something (none
// before `window` exists), for `wakeFd` (an eventfd) to be written to, which it then
// empties, or for one of `fds` to become readable. This stands in for SDL's own
// waiting, which cannot include other descriptors and wakes itself by sending an event
// to the window: one sent just as the owner of an adopted window destroys it comes
// back as an error after SDL has put Xlib's default handler back, which ends the
// program with status 1 on its way out. Tells whether the wait ended with something to
// read: anything at all (false when the whole timeout passed), and one of `fds` (false
// when the wait found none of them readable).
struct WaitResult {
  bool anything = true, fds = true;
};
WaitResult WaitForEvents(SDL_Window* window, int timeoutMs, int wakeFd, const std::vector<int>& fds);

// SDL's X connection (an Xlib Display), and a round trip on it that hands every error
// still on its way to the error handler.
void* Connection(SDL_Window* adopted);
void Sync(void* connection);

// Whether a window-system message tells that `window` was destroyed.
bool IsDestroyed(const SDL_SysWMmsg* message, uint32_t window);

}  // namespace host::display::x11
