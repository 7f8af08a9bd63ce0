// The real screen: a borderless SDL window opened at the primary display's bounds whose
// size then follows the window, presented through its window surface by dirty
// rectangles (no renderer, no texture upload). Or, for a screen-saver daemon, a window
// the daemon made and owns, drawn into the same way.
#include <SDL2/SDL.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/display/display.h"
#include "host/display/x11_window.h"

namespace host::display {

namespace {

int VirtualKey(SDL_Keycode k) {
  if (k >= 'a' && k <= 'z') return int(k - 'a' + 'A');
  if (k >= '0' && k <= '9') return int(k);
  switch (k) {
    case SDLK_RETURN: return 13;
    case SDLK_ESCAPE: return 27;
    case SDLK_SPACE: return 32;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return 16;
    case SDLK_LCTRL: case SDLK_RCTRL: return 17;
    case SDLK_LALT: case SDLK_RALT: return 18;
    case SDLK_LEFT: return 37;
    case SDLK_UP: return 38;
    case SDLK_RIGHT: return 39;
    case SDLK_DOWN: return 40;
    default: return int(k & 0xFFFF);
  }
}

int Buttons(uint8_t b) { return b == SDL_BUTTON_LEFT ? 1 : b == SDL_BUTTON_RIGHT ? 2 : b == SDL_BUTTON_MIDDLE ? 4 : 0; }

int Shift(uint16_t mod) {
  return ((mod & KMOD_SHIFT) ? 1 : 0) | ((mod & KMOD_CTRL) ? 2 : 0) | ((mod & KMOD_ALT) ? 4 : 0);
}

// Where a screen number other than 0 is named (DISPLAY=:0.1), the window belongs on
// that screen. SDL lists the default screen first only when it does not enumerate
// outputs through XRandR, so XRandR is left out then; a user's own setting still wins.
int XScreenNumber(const char* display) {
  if (!display) return 0;
  const char* colon = std::strrchr(display, ':');
  const char* dot = colon ? std::strchr(colon, '.') : nullptr;
  return dot ? std::atoi(dot + 1) : 0;
}

// Drivers that draw nowhere a person can see: a screen saver on them would run unseen
// and never end.
bool OffScreenDriver(const std::string& name) { return name == "offscreen" || name == "dummy" || name == "evdev"; }

// A window named by its X id can be drawn into only through the X11 driver.
bool InitX11Video(std::string* error) {
  const char* requested = SDL_getenv("SDL_VIDEODRIVER");
  if (requested && *requested && std::string(requested) != "x11") {
    *error = std::string("SDL_VIDEODRIVER names ") + requested + ", but the window to draw into is an X window";
    return false;
  }
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  *error = std::string("x11: ") + SDL_GetError();
  return false;
}

bool InitVideo(std::string* error) {
  const char* requested = SDL_getenv("SDL_VIDEODRIVER");
  if (requested && *requested) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    *error = std::string(requested) + ": " + SDL_GetError();
    return false;
  }
  std::string reasons;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const std::string name = SDL_GetVideoDriver(i);
    if (OffScreenDriver(name)) continue;
    // SDL's own Wayland driver makes an ordinary tiled window of the saver, and the
    // keymap of a virtual keyboard (as input tools and remote desktops send) crashes its
    // key handling; a Wayland session is served by our own display, or through X.
    if (name == "wayland") continue;
    if (name == "x11" && XScreenNumber(SDL_getenv("DISPLAY")) != 0) SDL_SetHint(SDL_HINT_VIDEO_X11_XRANDR, "0");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, name.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    reasons += (reasons.empty() ? "" : "; ") + name + ": " + SDL_GetError();
  }
  *error = reasons.empty() ? "no video driver" : reasons;
  return false;
}

bool IsXrgb(const SDL_Surface* s) {
  return s->format->format == SDL_PIXELFORMAT_RGB888 || s->format->format == SDL_PIXELFORMAT_ARGB8888;
}

class SdlDisplay : public Display {
 public:
  // SDL leaves a window it did not create in place: an adopted window is not destroyed,
  // hidden or unmapped here, only let go of.
  ~SdlDisplay() override {
    if (source_) SDL_FreeSurface(source_);
    // Errors about an adopted window that has gone must reach the server's answer while
    // our handler is still in place: SDL_Quit puts back Xlib's, which ends the program.
    void* connection = foreign_ && window_ ? x11::Connection(window_) : nullptr;
    if (window_) SDL_DestroyWindow(window_);
    if (connection) x11::Sync(connection);
    SDL_Quit();
    if (wakeFd_ >= 0) close(wakeFd_);
  }
  bool init(std::string* error, uint32_t foreignWindow) {
    // A screen saver must not keep the system's own blanking away.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The window surface straight through the X server (shared-memory images), not
    // through an OpenGL renderer, which on a machine without a GPU is software GL
    // costing more CPU than the whole animation.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Termination signals are the program's to handle, as messages on its loop.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (foreignWindow) return adopt(foreignWindow, error);
    if (!InitVideo(error)) return false;
    wakeEvent_ = SDL_RegisterEvents(1);
    if (const char* driver = SDL_GetCurrentVideoDriver(); driver && std::strcmp(driver, "x11") == 0)
      wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (SDL_GetDisplayBounds(0, &bounds_) != 0 || bounds_.w <= 0 || bounds_.h <= 0) {
      *error = std::string("no screen: ") + SDL_GetError();
      return false;
    }
    float diagonal = 0, horizontal = 0, vertical = 0;
    if (SDL_GetDisplayDPI(0, &diagonal, &horizontal, &vertical) == 0 && horizontal >= 72 && horizontal <= 480)
      dpi_ = int(horizontal + 0.5f);
    return true;
  }
  int widthPx() const override {
    int w = bounds_.w;
    if (window_) SDL_GetWindowSize(window_, &w, nullptr);
    return w;
  }
  int heightPx() const override {
    int h = bounds_.h;
    if (window_) SDL_GetWindowSize(window_, nullptr, &h);
    return h;
  }
  std::pair<int, int> screenSizePx() const override {
    SDL_Rect screen{};
    const int index = window_ ? std::max(SDL_GetWindowDisplayIndex(window_), 0) : 0;
    if (SDL_GetDisplayBounds(index, &screen) == 0 && screen.w > 0 && screen.h > 0) return {screen.w, screen.h};
    return {widthPx(), heightPx()};
  }
  // The display's own DPI where it can tell (Xvfb cannot); else the desktop default 96.
  int dpi() const override { return dpi_; }

  bool open(const std::string& title) override {
    if (foreign_) return openAdopted();
    if (!createWindow(title)) {
      // Shared-memory images serve only the visuals SDL knows a pixel format for; other
      // depths (30 bits) are presented through a renderer, which SDL decides on once per
      // start of its video subsystem.
      const std::string reason = SDL_GetError();
      if (window_) SDL_DestroyWindow(window_);
      window_ = nullptr;
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0 || !createWindow(title)) {
        openError_ = reason + "; through a renderer: " + SDL_GetError();
        return false;
      }
    }
    SDL_RaiseWindow(window_);
    SDL_GetGlobalMouseState(&lastX_, &lastY_);
    lastX_ -= bounds_.x;
    lastY_ -= bounds_.y;
    return true;
  }
  std::string openError() const override { return openError_; }

  // The only place that asks SDL for the window surface: SDL frees the previous one
  // right here when the window's size has changed, so nothing may still point into it.
  bool frameBuffer(FrameBuffer* out) override {
    if (!window_) return false;
    surface_ = SDL_GetWindowSurface(window_);
    if (!surface_ || SDL_MUSTLOCK(surface_) || !IsXrgb(surface_)) return false;
    *out = {surface_->pixels, surface_->pitch, surface_->w, surface_->h};
    return true;
  }

  // Presents into the surface taken last. After a resize that surface is stale but
  // still allocated until frameBuffer() is called again; SDL then refuses to show it,
  // and the form repaints everything once it has followed the new size.
  void present(const gdi::BitmapView& b, const std::vector<gdi::Rect>& areas) override {
    SDL_Surface* s = surface_;
    if (!s || gone()) return;
    const bool drawnInPlace = b.bits == s->pixels;
    const bool copy = !drawnInPlace && IsXrgb(s) && !SDL_MUSTLOCK(s);
    SDL_Surface* source = drawnInPlace || copy ? nullptr : sourceFor(b);
    std::vector<SDL_Rect> rects;
    for (const auto& r : areas) {
      const int l = std::max(0, r.left), t = std::max(0, r.top);
      const int rr = std::min({r.right, s->w, b.width}), bb = std::min({r.bottom, s->h, b.height});
      if (l >= rr || t >= bb) continue;
      SDL_Rect area{l, t, rr - l, bb - t};
      if (copy) {
        for (int y = t; y < bb; ++y)
          std::memcpy(static_cast<uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch) + size_t(l) * 4,
                      b.row(y) + size_t(l) * 4, size_t(rr - l) * 4);
      } else if (source) {
        // SDL converts to the window's format (16 bits, 10 bits a channel, ...).
        SDL_Rect to = area;
        SDL_BlitSurface(source, &area, s, &to);
      }
      rects.push_back(area);
    }
    if (!rects.empty()) SDL_UpdateWindowSurfaceRects(window_, rects.data(), int(rects.size()));
  }

  void pump(int timeoutMs, const std::function<void(const InputEvent&)>& sink) override {
    pumpWatching(timeoutMs, {}, sink);
  }

  // On X the wait is our own (see x11::WaitForEvents), so that the loop's descriptors
  // end it too and the loop sleeps from one timer to the next.
  bool wakesOnFds() const override { return wakeFd_ >= 0; }

  bool pumpWatching(int timeoutMs, const std::vector<int>& fds,
                    const std::function<void(const InputEvent&)>& sink) override {
    SDL_Event e;
    bool fdsReady = true;
    if (wakeFd_ >= 0) {
      // Events SDL queued itself while the loop ran (window events of a resize) do not
      // show on the connection. A wait that timed out found Xlib's queue and the
      // connection empty: there is nothing for SDL to look at (a timer is due).
      x11::WaitResult waited;
      if (!SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) waited = x11::WaitForEvents(window_, timeoutMs, wakeFd_, fds);
      fdsReady = waited.fds;
      if (waited.anything)
        while (SDL_PollEvent(&e)) translate(e, sink);
    } else if (SDL_WaitEventTimeout(&e, std::max(timeoutMs, 0))) {
      do translate(e, sink);
      while (SDL_PollEvent(&e));
    }
    // An adopted window may vanish between two looks at the queue; the server's errors
    // about it, or those that SDL's requests meet because it went, tell as much as its
    // destruction notice does.
    if (foreign_ && !gone() && x11::SettleErrors(foreign_)) destroyed_ = true;
    if (gone() && !goneReported_) {
      goneReported_ = true;
      InputEvent closed;
      closed.type = InputEvent::Type::Close;
      sink(closed);
    }
    return fdsReady;
  }

  void wake() override {
    if (wakeFd_ >= 0) {
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
      return;
    }
    if (wakeEvent_ == uint32_t(-1)) return;
    SDL_Event e{};
    e.type = wakeEvent_;
    SDL_PushEvent(&e);
  }

  void messageBox(const std::string& text, const std::string& caption) override {
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), window_) != 0)
      std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }

 protected:
  // The pointer over an adopted window is its owner's to show or hide.
  void applyCursor(bool visible) override {
    if (!foreign_) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  }

 private:
  void translate(const SDL_Event& e, const std::function<void(const InputEvent&)>& sink) {
    InputEvent out;
    // The owner of an adopted window handles all input (a daemon unlocks with it);
    // none of it is ours, whatever the window system delivers.
    if (foreign_ && (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_TEXTINPUT ||
                     e.type == SDL_MOUSEMOTION || e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP ||
                     e.type == SDL_MOUSEWHEEL))
      return;
    switch (e.type) {
      case SDL_SYSWMEVENT:
        if (foreign_ && x11::IsDestroyed(e.syswm.msg, foreign_)) destroyed_ = true;
        break;
      case SDL_QUIT:
        out.type = InputEvent::Type::Close;
        sink(out);
        break;
      case SDL_WINDOWEVENT:
        // Being shown loses nothing: what a window's appearance takes away comes as an
        // exposure.
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
          out.type = InputEvent::Type::Expose;
          sink(out);
        } else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          out.type = InputEvent::Type::Resize;
          out.width = e.window.data1;
          out.height = e.window.data2;
          sink(out);
        }
        break;
      case SDL_KEYDOWN: {
        out.type = InputEvent::Type::KeyDown;
        out.keyCode = VirtualKey(e.key.keysym.sym);
        out.shift = Shift(e.key.keysym.mod);
        sink(out);
        const SDL_Keycode k = e.key.keysym.sym;
        if (k > 0 && k < 128) {
          out.type = InputEvent::Type::KeyPress;
          out.character = uint32_t(k);
          sink(out);
        }
        break;
      }
      case SDL_MOUSEMOTION:
        // SDL reports a motion of zero length when the window appears; only a real change
        // of position is a movement.
        if (e.motion.x == lastX_ && e.motion.y == lastY_) break;
        lastX_ = e.motion.x;
        lastY_ = e.motion.y;
        out.type = InputEvent::Type::MouseMove;
        out.x = e.motion.x;
        out.y = e.motion.y;
        out.button = ((e.motion.state & SDL_BUTTON_LMASK) ? 1 : 0) | ((e.motion.state & SDL_BUTTON_RMASK) ? 2 : 0);
        sink(out);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        out.type = e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Type::MouseDown : InputEvent::Type::MouseUp;
        out.x = e.button.x;
        out.y = e.button.y;
        out.button = Buttons(e.button.button);
        out.shift = Shift(uint16_t(SDL_GetModState()));
        sink(out);
        break;
      default:
        break;
    }
  }

  // SDL marks a window it takes up as a drop target (the XdndAware property) unless
  // drops are off when it does; the daemon's window must stay as the daemon made it.
  static SDL_Window* TakeUp(uint32_t window) {
    SDL_EventState(SDL_DROPFILE, SDL_DISABLE);
    SDL_EventState(SDL_DROPTEXT, SDL_DISABLE);
    return SDL_CreateWindowFrom(reinterpret_cast<const void*>(uintptr_t(window)));
  }

  // Takes up the window another program made: it keeps its owner, its size, its place and
  // its properties; we draw into it and follow its size.
  bool adopt(uint32_t window, std::string* error) {
    x11::TolerateErrorsAbout(window);
    if (!x11::WindowExists(window, error)) return false;
    if (!InitX11Video(error)) return false;
    window_ = TakeUp(window);
    if (!window_) {
      *error = std::string("the window cannot be taken up: ") + SDL_GetError();
      return false;
    }
    foreign_ = window;
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (!x11::WatchWindow(window_, window)) {
      *error = std::string("the window cannot be watched: ") + SDL_GetError();
      return false;
    }
    SDL_GetWindowPosition(window_, &bounds_.x, &bounds_.y);
    SDL_GetWindowSize(window_, &bounds_.w, &bounds_.h);
    const int index = std::max(SDL_GetWindowDisplayIndex(window_), 0);
    float diagonal = 0, horizontal = 0, vertical = 0;
    if (SDL_GetDisplayDPI(index, &diagonal, &horizontal, &vertical) == 0 && horizontal >= 72 && horizontal <= 480)
      dpi_ = int(horizontal + 0.5f);
    return !gone();
  }

  bool openAdopted() {
    surface_ = SDL_GetWindowSurface(window_);
    if (surface_) return true;
    // As for a window of our own: a visual without a pixel format SDL knows (30 bits) is
    // presented through a renderer, which needs OpenGL on the adopted window.
    const std::string reason = SDL_GetError();
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "1");
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
    x11::TolerateErrorsAbout(foreign_);  // whichever handler SDL put back as it stopped
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
      window_ = TakeUp(foreign_);
      if (window_ && x11::WatchWindow(window_, foreign_)) surface_ = SDL_GetWindowSurface(window_);
    }
    if (!surface_) openError_ = "the window's pixels cannot be reached: " + reason + "; through a renderer: " + SDL_GetError();
    return surface_ != nullptr;
  }

  bool gone() const { return destroyed_ || (foreign_ && x11::ErrorsAboutWindow() > 0); }

  // The window is created at the display's bounds rather than as a full-screen request:
  // that fills the screen with or without a window manager.
  bool createWindow(const std::string& title) {
    window_ = SDL_CreateWindow(title.c_str(), bounds_.x, bounds_.y, bounds_.w, bounds_.h,
                               SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
    surface_ = window_ ? SDL_GetWindowSurface(window_) : nullptr;
    return surface_ != nullptr;
  }

  // The back buffer seen as an SDL surface, for SDL's format conversion.
  SDL_Surface* sourceFor(const gdi::BitmapView& b) {
    if (source_ && (source_->pixels != b.bits || source_->w != b.width || source_->h != b.height ||
                    source_->pitch != b.stride)) {
      SDL_FreeSurface(source_);
      source_ = nullptr;
    }
    if (!source_ && b.topDown && b.bitCount == 32)
      source_ = SDL_CreateRGBSurfaceWithFormatFrom(b.bits, b.width, b.height, 32, int(b.stride), SDL_PIXELFORMAT_RGB888);
    return source_;
  }

  SDL_Window* window_ = nullptr;
  uint32_t foreign_ = 0;  // the X id of an adopted window
  int wakeFd_ = -1;       // on X: ends the wait for events early
  bool destroyed_ = false, goneReported_ = false;
  SDL_Surface* surface_ = nullptr;  // the window surface taken last
  SDL_Surface* source_ = nullptr;
  SDL_Rect bounds_{};
  std::string openError_;
  int dpi_ = 96;
  int lastX_ = -1, lastY_ = -1;
  uint32_t wakeEvent_ = uint32_t(-1);  // ignored by translate(): it only ends a wait
};

}  // namespace

std::unique_ptr<Display> CreateSdlDisplay(std::string* error, uint32_t foreignWindow) {
  std::string reason;
  auto d = std::make_unique<SdlDisplay>();
  if (!d->init(&reason, foreignWindow)) {
    if (error) *error = reason;
    return nullptr;
  }
  return d;
}

}  // namespace host::display
