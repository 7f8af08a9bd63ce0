// The screen saver's windows on Windows. The form is drawn into a DIB section that is the
// window's own pixel memory and presented by BitBlt, only where it changed; the loop waits
// on the message queue and on a high-resolution waitable timer, so that the scene's
// frames come on time as they do on Linux.
//
// Covering the screen: the form takes the primary monitor, each other monitor gets a black
// window of its own, all of them topmost and borderless. Input on a black window counts as
// input at the nearest edge of the form, where the animation lies: moving the mouse or
// clicking on any monitor ends the saver as it does on the primary one.
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/display/win32.h"
#include "host/files/utf16.h"

// After our own headers: <windows.h> defines macros named like the raster layer's constants.
#include <windows.h>
#include <shellscalingapi.h>
#include <windowsx.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002  // Windows 10 1803; older headers lack it
#endif

namespace host::display {

namespace {

constexpr wchar_t kSceneClass[] = L"UmbrexScene";
constexpr wchar_t kBlackClass[] = L"UmbrexBlack";

std::wstring Wide(const std::string& utf8) {
  const std::u16string w = files::Utf16FromUtf8(utf8);
  return std::wstring(w.begin(), w.end());
}

int ShiftState() {
  return (GetKeyState(VK_SHIFT) < 0 ? 1 : 0) | (GetKeyState(VK_CONTROL) < 0 ? 2 : 0) |
         (GetKeyState(VK_MENU) < 0 ? 4 : 0);
}

int Buttons(WPARAM state) {
  return ((state & MK_LBUTTON) ? 1 : 0) | ((state & MK_RBUTTON) ? 2 : 0) | ((state & MK_MBUTTON) ? 4 : 0);
}

RECT PrimaryMonitor() {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (primary && GetMonitorInfoW(primary, &info)) return info.rcMonitor;
  return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

BOOL CALLBACK AddMonitor(HMONITOR, HDC, LPRECT rect, LPARAM list) {
  reinterpret_cast<std::vector<RECT>*>(list)->push_back(*rect);
  return TRUE;
}

std::vector<RECT> OtherMonitors(const RECT& primary) {
  std::vector<RECT> all, others;
  EnumDisplayMonitors(nullptr, nullptr, AddMonitor, reinterpret_cast<LPARAM>(&all));
  for (const RECT& r : all)
    if (!EqualRect(&r, &primary)) others.push_back(r);
  return others;
}

int MonitorDpi(HMONITOR monitor) {
  UINT x = 0, y = 0;
  if (monitor && GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y) == S_OK && x >= 72 && x <= 480) return int(x);
  return 96;
}

bool RegisterClasses(WNDPROC proc, std::string* error) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW scene{};
  scene.cbSize = sizeof scene;
  // One DC of its own for the window's life: presenting takes no DC per frame.
  scene.style = CS_OWNDC;
  scene.lpfnWndProc = proc;
  scene.hInstance = instance;
  scene.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  scene.lpszClassName = kSceneClass;
  WNDCLASSEXW black = scene;
  black.style = 0;
  black.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  black.lpszClassName = kBlackClass;
  for (const WNDCLASSEXW* c : {&scene, &black})
    if (!RegisterClassExW(c) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      *error = "the window class cannot be registered (error " + std::to_string(GetLastError()) + ")";
      return false;
    }
  return true;
}

class Win32Display : public Display {
 public:
  ~Win32Display() override {
    destroying_ = true;
    for (HWND w : blacks_) DestroyWindow(w);
    if (scene_) DestroyWindow(scene_);
    dropDib();
    if (memDC_) DeleteDC(memDC_);
    if (timer_) CloseHandle(timer_);
    if (wakeEvent_) CloseHandle(wakeEvent_);
  }

  bool init(const Win32Placement& placement, std::string* error) {
    parent_ = reinterpret_cast<HWND>(placement.parent);
    if (parent_ && !IsWindow(parent_)) {
      *error = "no window " + std::to_string(placement.parent) + " to show the preview in";
      return false;
    }
    if (!RegisterClasses(Proc, error)) return false;
    wakeEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // A high-resolution timer ends a wait within a millisecond of its due time, where the
    // plain one can be 15.6 ms late; systems before Windows 10 1803 have only the latter.
    timer_ = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (!timer_) timer_ = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    memDC_ = CreateCompatibleDC(nullptr);
    if (!wakeEvent_ || !timer_ || !memDC_) {
      *error = "no event, timer or device context (error " + std::to_string(GetLastError()) + ")";
      return false;
    }
    if (parent_) {
      RECT r{};
      GetClientRect(parent_, &r);
      width_ = r.right - r.left;
      height_ = r.bottom - r.top;
      dpi_ = int(GetDpiForWindow(parent_));
      if (dpi_ < 72 || dpi_ > 480) dpi_ = 96;
    } else {
      const RECT primary = PrimaryMonitor();
      width_ = primary.right - primary.left;
      height_ = primary.bottom - primary.top;
      dpi_ = MonitorDpi(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
    }
    return true;
  }

  int widthPx() const override { return width_; }
  int heightPx() const override { return height_; }
  std::pair<int, int> screenSizePx() const override {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    const HMONITOR monitor = MonitorFromWindow(parent_ ? parent_ : scene_, MONITOR_DEFAULTTOPRIMARY);
    if (monitor && GetMonitorInfoW(monitor, &info))
      return {info.rcMonitor.right - info.rcMonitor.left, info.rcMonitor.bottom - info.rcMonitor.top};
    return {width_, height_};
  }
  int dpi() const override { return dpi_; }

  bool open(const std::string& title) override {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const std::wstring caption = Wide(title);
    if (parent_) {
      scene_ = CreateWindowExW(0, kSceneClass, caption.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width_,
                               height_, parent_, nullptr, instance, this);
    } else {
      const RECT primary = PrimaryMonitor();
      scene_ = CreateWindowExW(WS_EX_TOPMOST, kSceneClass, caption.c_str(), WS_POPUP, primary.left, primary.top,
                               primary.right - primary.left, primary.bottom - primary.top, nullptr, nullptr, instance,
                               this);
      if (scene_) coverOtherMonitors(primary);
    }
    if (!scene_) {
      openError_ = "the window cannot be created (error " + std::to_string(GetLastError()) + ")";
      return false;
    }
    sceneDC_ = GetDC(scene_);
    followClientSize();
    if (!parent_) {
      for (HWND w : blacks_) ShowWindow(w, SW_SHOWNOACTIVATE);
      ShowWindow(scene_, SW_SHOW);
      SetForegroundWindow(scene_);
      SetFocus(scene_);
      // Where the pointer is now is no movement; only a change from here is.
      GetCursorPos(&lastPointer_);
      applyCursor(cursorCounter() >= 0);
    }
    opened_ = true;
    return true;
  }
  std::string openError() const override { return openError_; }

  bool frameBuffer(FrameBuffer* out) override {
    if (!scene_ || width_ <= 0 || height_ <= 0) return false;
    if (!dib_ || dibWidth_ != width_ || dibHeight_ != height_) {
      dropDib();
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof info.bmiHeader;
      info.bmiHeader.biWidth = width_;
      info.bmiHeader.biHeight = -height_;  // top-down, as the raster layer's buffers are
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      info.bmiHeader.biCompression = BI_RGB;
      dib_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &dibBits_, nullptr, 0);
      if (!dib_) return false;
      previousBitmap_ = SelectObject(memDC_, dib_);
      dibWidth_ = width_;
      dibHeight_ = height_;
    }
    // A 32-bit DIB's pixel is bytes B, G, R, unused: 0x00RRGGBB read as a little-endian word.
    *out = {dibBits_, int64_t(dibWidth_) * 4, dibWidth_, dibHeight_};
    return true;
  }

  void present(const gdi::BitmapView& b, const std::vector<gdi::Rect>& areas) override {
    if (!sceneDC_) return;
    FrameBuffer fb;
    if (b.bits != dibBits_ && !frameBuffer(&fb)) return;
    GdiFlush();
    for (const gdi::Rect& r : areas) {
      const int l = std::max(0, r.left), t = std::max(0, r.top);
      const int rr = std::min({r.right, b.width, dibWidth_}), bb = std::min({r.bottom, b.height, dibHeight_});
      if (l >= rr || t >= bb) continue;
      // A form that keeps a buffer of its own (one drawn scaled down) is copied in first,
      // so that the window's memory always holds what the window shows.
      if (b.bits != dibBits_ && b.bitCount == 32)
        for (int y = t; y < bb; ++y)
          std::memcpy(static_cast<uint8_t*>(dibBits_) + (size_t(y) * size_t(dibWidth_) + size_t(l)) * 4,
                      b.row(y) + size_t(l) * 4, size_t(rr - l) * 4);
      BitBlt(sceneDC_, l, t, rr - l, bb - t, memDC_, l, t, SRCCOPY);
    }
  }

  void pump(int timeoutMs, const std::function<void(const InputEvent&)>& sink) override {
    if (timeoutMs > 0) wait(timeoutMs);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (parent_ && opened_) followParent();
    // Delivered once the messages are handled: a handler that ends the program or
    // destroys a window then does so outside the window procedure.
    std::vector<InputEvent> events;
    events.swap(events_);
    for (const InputEvent& e : events) sink(e);
  }

  void wake() override { SetEvent(wakeEvent_); }

  void messageBox(const std::string& text, const std::string& caption) override {
    MessageBoxW(scene_, Wide(text).c_str(), Wide(caption).c_str(), MB_OK | MB_ICONERROR | MB_TOPMOST);
  }

 protected:
  // A preview's pointer belongs to the dialog it lies in.
  void applyCursor(bool visible) override {
    cursorVisible_ = visible;
    if (parent_ || !scene_) return;
    POINT p{};
    GetCursorPos(&p);
    HWND under = WindowFromPoint(p);
    if (under == scene_ || std::find(blacks_.begin(), blacks_.end(), under) != blacks_.end())
      SetCursor(visible ? LoadCursorW(nullptr, IDC_ARROW) : nullptr);
  }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Display*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self ? self->handle(window, message, w, l) : DefWindowProcW(window, message, w, l);
  }

  void coverOtherMonitors(const RECT& primary) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    for (const RECT& r : OtherMonitors(primary)) {
      HWND black = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kBlackClass, L"", WS_POPUP, r.left, r.top,
                                   r.right - r.left, r.bottom - r.top, nullptr, nullptr, instance, this);
      if (black) blacks_.push_back(black);
    }
  }

  // A new arrangement of monitors: the form follows the primary one, black windows the
  // others.
  void followMonitors() {
    if (parent_ || !scene_) return;
    const RECT primary = PrimaryMonitor();
    SetWindowPos(scene_, HWND_TOPMOST, primary.left, primary.top, primary.right - primary.left,
                 primary.bottom - primary.top, SWP_NOACTIVATE);
    for (HWND w : blacks_) DestroyWindow(w);
    blacks_.clear();
    coverOtherMonitors(primary);
    for (HWND w : blacks_) ShowWindow(w, SW_SHOWNOACTIVATE);
    dpi_ = MonitorDpi(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  }

  // The parent of a preview may go or change its size without a word to us.
  void followParent() {
    if (!IsWindow(parent_)) {
      if (!parentGone_) {
        parentGone_ = true;
        closed();
      }
      return;
    }
    RECT r{};
    GetClientRect(parent_, &r);
    if (r.right - r.left != width_ || r.bottom - r.top != height_)
      SetWindowPos(scene_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void followClientSize() {
    RECT r{};
    GetClientRect(scene_, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w == width_ && h == height_) return;
    width_ = w;
    height_ = h;
    if (opened_) {
      InputEvent e;
      e.type = InputEvent::Type::Resize;
      e.width = w;
      e.height = h;
      events_.push_back(e);
    }
  }

  void closed() {
    InputEvent e;
    e.type = InputEvent::Type::Close;
    events_.push_back(e);
  }

  // A position on any of our windows, in the form's client pixels, held inside the form.
  POINT formPosition(HWND window, LPARAM l) const {
    POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    if (window != scene_) {
      ClientToScreen(window, &p);
      ScreenToClient(scene_, &p);
    }
    p.x = std::clamp<LONG>(p.x, 0, std::max(width_ - 1, 0));
    p.y = std::clamp<LONG>(p.y, 0, std::max(height_ - 1, 0));
    return p;
  }

  void mouseMoved(HWND window, WPARAM w, LPARAM l) {
    // Windows reports a "movement" when a window appears under the pointer or the pointer's
    // shape changes; only a change of position is one.
    POINT screen{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
    ClientToScreen(window, &screen);
    if (screen.x == lastPointer_.x && screen.y == lastPointer_.y) return;
    lastPointer_ = screen;
    const POINT p = formPosition(window, l);
    InputEvent e;
    e.type = InputEvent::Type::MouseMove;
    e.x = p.x;
    e.y = p.y;
    e.button = Buttons(w);
    e.shift = ShiftState();
    events_.push_back(e);
  }

  void button(HWND window, bool down, int which, LPARAM l) {
    const POINT p = formPosition(window, l);
    InputEvent e;
    e.type = down ? InputEvent::Type::MouseDown : InputEvent::Type::MouseUp;
    e.x = p.x;
    e.y = p.y;
    e.button = which;
    e.shift = ShiftState();
    events_.push_back(e);
    if (down) SetCapture(window);
    else ReleaseCapture();
  }

  void typed(WPARAM unit) {
    // A character beyond the Basic Multilingual Plane comes as two messages.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      highSurrogate_ = char16_t(unit);
      return;
    }
    uint32_t c = uint32_t(unit);
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (!highSurrogate_) return;
      c = 0x10000 + ((uint32_t(highSurrogate_) - 0xD800) << 10) + (uint32_t(unit) - 0xDC00);
    }
    highSurrogate_ = 0;
    InputEvent e;
    e.type = InputEvent::Type::KeyPress;
    e.character = c;
    events_.push_back(e);
  }

  LRESULT handle(HWND window, UINT message, WPARAM w, LPARAM l) {
    const bool input = !parent_;  // a preview takes none
    switch (message) {
      case WM_ERASEBKGND:
        if (window == scene_) return 1;
        break;
      case WM_PAINT:
        if (window == scene_) {
          PAINTSTRUCT ps;
          HDC dc = BeginPaint(window, &ps);
          const RECT& r = ps.rcPaint;
          if (dib_) BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, memDC_, r.left, r.top, SRCCOPY);
          else FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
          EndPaint(window, &ps);
          return 0;
        }
        break;
      case WM_SIZE:
        if (window == scene_) followClientSize();
        return 0;
      case WM_DISPLAYCHANGE:
        if (window == scene_) followMonitors();
        return 0;
      case WM_SETCURSOR:
        if (input && LOWORD(l) == HTCLIENT) {
          SetCursor(cursorVisible_ ? LoadCursorW(nullptr, IDC_ARROW) : nullptr);
          return TRUE;
        }
        break;
      case WM_MOUSEMOVE:
        if (input) mouseMoved(window, w, l);
        return 0;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP:
      case WM_MBUTTONDOWN:
      case WM_MBUTTONUP:
        if (input) {
          const bool down = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
          const int which = message <= WM_LBUTTONUP ? 1 : message <= WM_RBUTTONUP ? 2 : 4;
          button(window, down, which, l);
        }
        return 0;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        if (input) {
          InputEvent e;
          e.type = InputEvent::Type::KeyDown;
          e.keyCode = int(w);
          e.shift = ShiftState();
          events_.push_back(e);
        }
        // Alt would open the system menu, F10 the menu bar: every key is the saver's.
        return 0;
      case WM_KEYUP:
      case WM_SYSKEYUP:
        return 0;
      case WM_CHAR:
      case WM_SYSCHAR:
        if (input) typed(w);
        return 0;
      case WM_SYSCOMMAND:
        // While the saver shows, the system does not start it again or blank the screen
        // beneath it.
        if (input && ((w & 0xFFF0) == SC_SCREENSAVE || (w & 0xFFF0) == SC_MONITORPOWER)) return 0;
        break;
      case WM_CLOSE:
        // The form decides: its unload handler runs, then the program ends.
        if (window == scene_ || input) closed();
        return 0;
      case WM_ENDSESSION:
        if (w && window == scene_) closed();
        return 0;
      case WM_DESTROY:
        // Destroyed by no doing of ours: the parent of a preview went, taking it along.
        if (window == scene_ && !destroying_) {
          scene_ = nullptr;
          sceneDC_ = nullptr;
          if (!parentGone_) {
            parentGone_ = true;
            closed();
          }
        }
        return 0;
      default:
        break;
    }
    return DefWindowProcW(window, message, w, l);
  }

  void wait(int timeoutMs) {
    LARGE_INTEGER due;
    due.QuadPart = -int64_t(timeoutMs) * 10000;  // relative, in 100 ns units
    SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE);
    HANDLE handles[] = {wakeEvent_, timer_};
    // MWMO_INPUTAVAILABLE: messages already seen by an earlier look at the queue, but not
    // taken from it, end the wait too.
    MsgWaitForMultipleObjectsEx(2, handles, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    CancelWaitableTimer(timer_);
  }

  void dropDib() {
    if (!dib_) return;
    SelectObject(memDC_, previousBitmap_);
    DeleteObject(dib_);
    dib_ = nullptr;
    dibBits_ = nullptr;
    dibWidth_ = dibHeight_ = 0;
  }

  HWND parent_ = nullptr;
  HWND scene_ = nullptr;
  HDC sceneDC_ = nullptr;
  std::vector<HWND> blacks_;
  HANDLE wakeEvent_ = nullptr, timer_ = nullptr;
  HDC memDC_ = nullptr;
  HBITMAP dib_ = nullptr;
  HGDIOBJ previousBitmap_ = nullptr;
  void* dibBits_ = nullptr;
  int dibWidth_ = 0, dibHeight_ = 0;
  int width_ = 0, height_ = 0, dpi_ = 96;
  bool opened_ = false, destroying_ = false, parentGone_ = false;
  bool cursorVisible_ = true;
  POINT lastPointer_{-1, -1};
  char16_t highSurrogate_ = 0;
  std::vector<InputEvent> events_;
  std::string openError_;
};

}  // namespace

std::unique_ptr<Display> CreateWin32Display(const Win32Placement& placement, std::string* error) {
  std::string reason;
  auto d = std::make_unique<Win32Display>();
  if (!d->init(placement, &reason)) {
    if (error) *error = reason;
    return nullptr;
  }
  return d;
}

}  // namespace host::display
