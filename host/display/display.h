// host/display: where a form's back buffer is shown and where input comes from.
// SdlDisplay is the real screen; HeadlessDisplay serves tests with injected input.
//
// A host program calls CreateSdlDisplay() once (nullptr and a reason when there is no
// display to show on) and hands the display to its Form, which opens, presents and pumps
// it; it calls nothing else on it. Tests and programs without a screen use a
// HeadlessDisplay of a chosen size instead, and read back what it shows with pixel().
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/gdi/gdi.h"
#include "host/loop/loop.h"

namespace host::display {

struct InputEvent {
  enum class Type { KeyDown, KeyPress, MouseMove, MouseDown, MouseUp, Expose, Close, Resize };
  Type type = Type::Expose;
  int x = 0, y = 0;      // pointer position in pixels
  int button = 0;        // 1 left, 2 right, 4 middle
  int keyCode = 0;       // virtual key code for KeyDown
  int shift = 0;         // 1 shift, 2 control, 4 alt
  uint32_t character = 0;  // KeyPress: the character typed
  int width = 0, height = 0;  // Resize: the window's new size in pixels
};

// The window's own pixel memory: 32-bit 0x00RRGGBB, rows `pitch` bytes apart.
struct FrameBuffer {
  void* pixels = nullptr;
  int64_t pitch = 0;
  int width = 0, height = 0;
};

class Display {
 public:
  virtual ~Display() = default;
  // The window's size once it is open, whatever its owner or a window manager makes of
  // it; before that, the size of the screen it will open on. Each change after open()
  // is announced by a Resize event.
  virtual int widthPx() const = 0;
  virtual int heightPx() const = 0;
  // The size of the screen the window is on (of the one it will open on, before open()):
  // what a window far smaller than its screen, such as a preview, stands for. The
  // window's own size where the display cannot tell.
  virtual std::pair<int, int> screenSizePx() const { return {widthPx(), heightPx()}; }
  virtual int dpi() const = 0;
  // Opens the full-screen window (no border, no caption).
  virtual bool open(const std::string& title) = 0;
  // Why open() failed, in the display's words.
  virtual std::string openError() const { return {}; }
  // Shows the given areas of a 32-bit top-down back buffer (0x00RRGGBB), converting it
  // to whatever the window's pixels are.
  virtual void present(const gdi::BitmapView& backBuffer, const std::vector<gdi::Rect>& areas) = 0;
  // Takes hold of the window's pixel memory for its present size; call it after open()
  // and after each Resize event. Memory handed out by an earlier call is invalid from
  // the moment of this call, so let go of it first. True when the window's pixels are
  // 32-bit xRGB, so that a form may draw straight into them and presenting copies
  // nothing; false when the form must keep a buffer of its own.
  virtual bool frameBuffer([[maybe_unused]] FrameBuffer* out) { return false; }
  // Waits up to timeoutMs for input and hands each event to `sink`.
  virtual void pump(int timeoutMs, const std::function<void(const InputEvent&)>& sink) = 0;
  // The same, the wait also ending when one of `fds` can be read, where the display can
  // wait on descriptors (wakesOnFds()); others wait as pump() does. Returns false when
  // it knows that none of `fds` can be read.
  virtual bool pumpWatching(int timeoutMs, [[maybe_unused]] const std::vector<int>& fds,
                            const std::function<void(const InputEvent&)>& sink) {
    pump(timeoutMs, sink);
    return true;
  }
  virtual bool wakesOnFds() const { return false; }
  // Ends a pump's wait early; any thread may call it.
  virtual void wake() {}
  // The pointer's display counter: hidden while below zero. Returns the new count.
  int showCursor(bool show) {
    counter_ += show ? 1 : -1;
    applyCursor(counter_ >= 0);
    return counter_;
  }
  int cursorCounter() const { return counter_; }
  virtual void messageBox(const std::string& text, const std::string& caption) = 0;

 protected:
  virtual void applyCursor(bool visible) = 0;

 private:
  int counter_ = 0;
};

class HeadlessDisplay : public Display {
 public:
  // With `offersFrameBuffer`, the "window" has pixel memory of its own that a form may
  // draw into; a resize replaces that memory at the next frameBuffer() call, freeing
  // the old block, as a real window system does.
  HeadlessDisplay(int width, int height, int dpi = 96, bool offersFrameBuffer = false);
  int widthPx() const override { return width_; }
  int heightPx() const override { return height_; }
  std::pair<int, int> screenSizePx() const override {
    return screenWidth_ > 0 ? std::pair{screenWidth_, screenHeight_} : std::pair{width_, height_};
  }
  // The screen the window is on, when it is not the window's size (a preview's window).
  void setScreenSize(int width, int height) {
    screenWidth_ = width;
    screenHeight_ = height;
  }
  int dpi() const override { return dpi_; }
  bool open(const std::string& title) override;
  void present(const gdi::BitmapView& backBuffer, const std::vector<gdi::Rect>& areas) override;
  bool frameBuffer(FrameBuffer* out) override;
  // Waits as a window does: until an event is queued, wake() is called (a task posted
  // from another thread) or the timeout passes, so that a loop running on a headless
  // form sleeps between its timers. A wake() that comes before the wait ends the next one.
  void pump(int timeoutMs, const std::function<void(const InputEvent&)>& sink) override;
  void wake() override;
  void messageBox(const std::string& text, const std::string& caption) override;

  // With a virtual clock, a wait moves that clock on by its timeout at once instead of
  // sleeping, so that MessageLoop::run() reaches timers on virtual time. nullptr: real
  // time again.
  void waitOn(loop::VirtualClock* clock) { virtualClock_ = clock; }

  // Any thread may inject; a pump waiting for input takes the event at once.
  void inject(const InputEvent& e);
  // The window takes a new size (by its owner or a window manager): the picture is
  // cleared and a Resize event waits in the queue.
  void resize(int width, int height);
  // The presented picture: 0x00RRGGBB per pixel, rows top to bottom.
  uint32_t pixel(int x, int y) const { return screen_[size_t(y) * size_t(width_) + size_t(x)]; }
  // From now on presents are counted but no picture of them is kept (pixel() and
  // savePng() have none to show): for a program that reads the form's back buffer
  // itself, at large sizes a copy it can do without.
  void keepNoPicture();
  bool savePng(const std::string& path) const;
  bool cursorVisible() const { return cursorVisible_; }
  int presentCount() const { return presents_; }
  const std::vector<std::string>& messages() const { return messages_; }
  const std::string& title() const { return title_; }

 protected:
  void applyCursor(bool visible) override { cursorVisible_ = visible; }

 private:
  int width_, height_, dpi_;
  int screenWidth_ = 0, screenHeight_ = 0;
  std::vector<uint32_t> screen_;
  bool keepsPicture_ = true;
  bool offersFrameBuffer_;
  std::unique_ptr<uint32_t[]> windowPixels_;
  bool windowPixelsStale_ = false;  // the window was resized since they were handed out
  std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::vector<InputEvent> queue_;  // guarded by queueMutex_
  bool woken_ = false;              // guarded by queueMutex_
  loop::VirtualClock* virtualClock_ = nullptr;
  std::vector<std::string> messages_;
  std::string title_;
  bool cursorVisible_ = true;
  int presents_ = 0;
};

// The real screen through SDL2, on a real display server only: the off-screen and dummy
// drivers are used only when asked for by name (SDL_VIDEODRIVER). Returns nullptr when
// there is none, with the reason in `error`. Connecting may block as long as the
// display server takes to answer.
//
// With `foreignWindow`, the X id of a window another program made and owns (a screen-
// saver daemon's), that window is drawn into at whatever size it has or takes, and left
// in place at the end. Its owner handles all input and the pointer, so the display
// reports none; its destruction arrives as a Close event.
std::unique_ptr<Display> CreateSdlDisplay(std::string* error = nullptr, uint32_t foreignWindow = 0);

// Every monitor of a session, each a Display of its own (one window per monitor at its
// own size), with one wait for the events of all of them. Monitors come and go while it
// runs: the wait announces them. A Display's own pump() waits the same way but hands on
// only that display's events; the others wait for the next pump of theirs.
class Screens {
 public:
  struct Sink {
    std::function<void(Display&, const InputEvent&)> input;
    std::function<void(Display&)> added;    // a monitor came: its display, not yet open
    std::function<void(Display&)> removed;  // a monitor went: its display goes after this call
  };
  virtual ~Screens() = default;
  // The monitors known now.
  virtual std::vector<Display*> displays() = 0;
  virtual bool pumpWatching(int timeoutMs, const std::vector<int>& fds, const Sink& sink) = 0;
  virtual bool wakesOnFds() const { return true; }
  virtual void wake() = 0;
  // Why the session is over (the display server went away); empty while it lasts.
  virtual std::string lost() const = 0;
};

// A Wayland session's outputs, each covered by a surface on the overlay layer
// (layer-shell): nullptr, with the reason in `error`, when there is no compositor to
// reach (WAYLAND_DISPLAY) or it offers no layer shell.
std::unique_ptr<Screens> CreateWaylandScreens(std::string* error);

// An X window id as screen-saver daemons hand it over: decimal ("4194305") or hex with
// a 0x prefix ("0x400001"). False for anything else, for 0 and for more than 32 bits.
bool ParseWindowId(const std::string& text, uint32_t* id);

// Writes 0x00RRGGBB pixels as an RGB PNG.
bool WritePng(const std::string& path, const uint32_t* pixels, int width, int height);

}  // namespace host::display
