// The real screen: a borderless SDL window at the primary display's bounds, presented
// through its window surface by dirty rectangles (no renderer, no texture upload).
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/display/display.h"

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

class SdlDisplay : public Display {
 public:
  ~SdlDisplay() override {
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }
  bool init() {
    // A screen saver must not keep the system's own blanking away.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // The window surface straight through the X server (shared-memory images), not
    // through an OpenGL renderer, which on a machine without a GPU is software GL
    // costing more CPU than the whole animation.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    if (SDL_GetDisplayBounds(0, &bounds_) != 0 || bounds_.w <= 0 || bounds_.h <= 0) return false;
    float diagonal = 0, horizontal = 0, vertical = 0;
    if (SDL_GetDisplayDPI(0, &diagonal, &horizontal, &vertical) == 0 && horizontal >= 72 && horizontal <= 480)
      dpi_ = int(horizontal + 0.5f);
    return true;
  }
  int widthPx() const override { return bounds_.w; }
  int heightPx() const override { return bounds_.h; }
  // The display's own DPI where it can tell (Xvfb cannot); else the desktop default 96.
  int dpi() const override { return dpi_; }

  bool open(const std::string& title) override {
    // The window is created at the display's bounds rather than as a full-screen request:
    // that fills the screen with or without a window manager.
    window_ = SDL_CreateWindow(title.c_str(), bounds_.x, bounds_.y, bounds_.w, bounds_.h,
                               SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
    if (!window_) return false;
    SDL_RaiseWindow(window_);
    SDL_GetGlobalMouseState(&lastX_, &lastY_);
    lastX_ -= bounds_.x;
    lastY_ -= bounds_.y;
    return true;
  }

  bool frameBuffer(void** pixels, int64_t* pitch) override {
    SDL_Surface* s = window_ ? SDL_GetWindowSurface(window_) : nullptr;
    if (!s || SDL_MUSTLOCK(s) || s->w != bounds_.w || s->h != bounds_.h) return false;
    if (s->format->format != SDL_PIXELFORMAT_RGB888 && s->format->format != SDL_PIXELFORMAT_ARGB8888) return false;
    *pixels = s->pixels;
    *pitch = s->pitch;
    return true;
  }

  void present(const gdi::BitmapView& b, const std::vector<gdi::Rect>& areas) override {
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    if (!s || s->format->BytesPerPixel != 4) return;
    const bool drawnInPlace = b.bits == s->pixels;
    std::vector<SDL_Rect> rects;
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    for (const auto& r : areas) {
      const int l = std::max(0, r.left), t = std::max(0, r.top);
      const int rr = std::min({r.right, s->w, b.width}), bb = std::min({r.bottom, s->h, b.height});
      if (l >= rr || t >= bb) continue;
      for (int y = t; y < bb && !drawnInPlace; ++y)
        std::memcpy(static_cast<uint8_t*>(s->pixels) + size_t(y) * size_t(s->pitch) + size_t(l) * 4,
                    b.row(y) + size_t(l) * 4, size_t(rr - l) * 4);
      rects.push_back({l, t, rr - l, bb - t});
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    if (!rects.empty()) SDL_UpdateWindowSurfaceRects(window_, rects.data(), int(rects.size()));
  }

  void pump(int timeoutMs, const std::function<void(const InputEvent&)>& sink) override {
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, std::max(timeoutMs, 0))) return;
    do translate(e, sink);
    while (SDL_PollEvent(&e));
  }

  void messageBox(const std::string& text, const std::string& caption) override {
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption.c_str(), text.c_str(), window_) != 0)
      std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }

 protected:
  void applyCursor(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

 private:
  void translate(const SDL_Event& e, const std::function<void(const InputEvent&)>& sink) {
    InputEvent out;
    switch (e.type) {
      case SDL_QUIT:
        out.type = InputEvent::Type::Close;
        sink(out);
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN) {
          out.type = InputEvent::Type::Expose;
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

  SDL_Window* window_ = nullptr;
  SDL_Rect bounds_{};
  int dpi_ = 96;
  int lastX_ = -1, lastY_ = -1;
};

}  // namespace

std::unique_ptr<Display> CreateSdlDisplay() {
  auto d = std::make_unique<SdlDisplay>();
  if (!d->init()) return nullptr;
  return d;
}

}  // namespace host::display
