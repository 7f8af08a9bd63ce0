#include "host/forms/form.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include "host/error.h"
#include "host/forms/image.h"
#include "host/forms/label.h"
#include "host/forms/text_box.h"
#include "host/forms/timer.h"
#include "host/forms/user_control.h"
#include "host/forms/user_control_site.h"

namespace host::forms {

using namespace gdi;

loop::WindowHandle NewWindowHandle() {
  static loop::WindowHandle next = 0x10000;
  return next += 4;
}

Form::Form(const FormDesign& design, display::Display& display, loop::MessageLoop& loop, bool userMode)
    : caption(design.caption), backColor(design.backColor), display_(display), loop_(loop), design_(design),
      userMode_(userMode), handle_(NewWindowHandle()) {
  // The buffer takes its size once the window is open (load): nothing is drawn before
  // there is a window to show it, and a buffer of the screen's size kept until then would
  // only add to the memory held at the moment the window's own arrives.
  BitmapInfoHeader h;
  h.biWidth = 1;
  h.biHeight = -1;
  h.biBitCount = 32;
  void* bits = nullptr;
  backDC_ = CreateCompatibleDC(nullptr);
  backBitmap_ = CreateDIBSection(backDC_, h, nullptr, 0, &bits);
  if (backBitmap_) oldBitmap_ = SelectObject(backDC_, backBitmap_);
  ViewBitmap(backBitmap_, &backView_);
}

void Form::invalidate(const Rect& area) {
  if (!loaded_ || ended_ || IsEmptyRect(area)) return;
  pending_ = UnionRect(pending_, area);
  if (repaintPosted_) return;
  repaintPosted_ = true;
  loop_.post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    repaintPosted_ = false;
    const Rect dirty = pending_;
    pending_ = {};
    repaint(dirty);
  });
}

Form::~Form() {
  // Controls go first, in reverse order: a user control's Terminate may still draw or
  // kill timers.
  while (!controls_.empty()) controls_.pop_back();
  loop_.setWaker(nullptr);
  dropShown();
  if (shownDC_) DeleteDC(shownDC_);
  if (oldBitmap_) SelectObject(backDC_, oldBitmap_);
  if (backBitmap_) DeleteObject(backBitmap_);
  if (backDC_) DeleteDC(backDC_);
}

int32_t Form::screenWidthTwips() const { return int32_t(std::lround(clientSize().first * twipsPerPixel())); }
int32_t Form::screenHeightTwips() const { return int32_t(std::lround(clientSize().second * twipsPerPixel())); }

std::pair<int, int> Form::clientSize() const {
  const int width = std::max(display_.widthPx(), 1), height = std::max(display_.heightPx(), 1);
  if (width >= minWidthPx_ && height >= minHeightPx_) return {width, height};
  int asWidth = minWidthPx_, asHeight = minHeightPx_;
  if (smallAsTheScreen_) {
    const auto [screenWidth, screenHeight] = display_.screenSizePx();
    asWidth = std::max(asWidth, screenWidth);
    asHeight = std::max(asHeight, screenHeight);
  }
  const double scale = std::max(double(asWidth) / width, double(asHeight) / height);
  return {std::max(asWidth, int(std::ceil(width * scale))), std::max(asHeight, int(std::ceil(height * scale)))};
}

void Form::setMinimumClientSize(int widthPx, int heightPx, bool asTheScreen) {
  minWidthPx_ = std::max(widthPx, 0);
  minHeightPx_ = std::max(heightPx, 0);
  smallAsTheScreen_ = asTheScreen;
  if (loaded_) followWindow();
}

int Form::toPixels(int32_t twips) const { return int(std::nearbyint(double(twips) / double(twipsPerPixel()))); }

void Form::createControl(const ControlDesign& d, intptr_t& timerId) {
  std::unique_ptr<Control> c;
  switch (d.kind) {
    case ControlKind::Timer: c = std::make_unique<TimerControl>(*this, d, timerId++); break;
    case ControlKind::TextBox: c = std::make_unique<TextBox>(*this, d); break;
    case ControlKind::Image: c = std::make_unique<Image>(*this, d); break;
    case ControlKind::Label: c = std::make_unique<Label>(*this, d); break;
    case ControlKind::User: {
      auto site = std::make_unique<UserControlSite>(*this, d, CreateUserControl(d.userType));
      UserControl& uc = site->instance();
      controls_.push_back(std::move(site));
      // A control whose restore fails keeps what it had when the error came: the
      // defaults from Initialize and any settings read before it.
      guarded(d.name + ".Initialize", [&] { uc.Initialize(); });
      guarded(d.name + " (control created)", [&] {
        if (onControlCreated) onControlCreated(*controls_.back());
      });
      guarded(d.name + ".ReadProperties", [&] { uc.ReadProperties(d.properties); });
      return;
    }
  }
  controls_.push_back(std::move(c));
  if (onControlCreated) onControlCreated(*controls_.back());
}

void Form::load() {
  intptr_t timerId = 1;
  for (const auto& d : design_.controls) guarded("creating " + d.name, [&] { createControl(d, timerId); });
  for (auto& c : controls_)
    if (!focus_ && c->canFocus()) focus_ = c.get();
  loop_.setEventPump(
      [this](int timeoutMs) {
        if (!display_.pumpWatching(timeoutMs, loop_.watchedFds(), [this](const display::InputEvent& e) { dispatch(e); }))
          loop_.noteFdsIdle();
      },
      display_.wakesOnFds());
  loop_.setWaker([&display = display_] { display.wake(); });
  std::tie(laidOutWidth_, laidOutHeight_) = clientSize();
  guarded(design_.name + ".Load", onLoad);
  if (ended_) return;
  loaded_ = true;
  for (auto& c : controls_)
    if (auto* t = dynamic_cast<TimerControl*>(c.get())) t->setEnabled(t->enabled());
  if (!display_.open(caption))
    throw Error(kErrCannotOpenWindow, design_.name, "The window cannot be opened: " + display_.openError());
  followWindow(false);
  for (auto& c : controls_)
    if (auto* u = dynamic_cast<UserControlSite*>(c.get()); u && u->visible())
      guarded(u->name() + ".Show", [&] { u->notifyShown(true); });
  if (ended_) return;
  windowPainted_ = false;
  repaintAll();
}

// The back buffer follows the window: it has the window's present size and, where the
// display offers it, is the window's own pixel memory, so that presenting copies
// nothing. Runs once the window is open and again each time its size changes; a new
// size lays the window out again.
void Form::followWindow(bool paint) {
  const auto [width, height] = clientSize();
  const int windowWidth = std::max(display_.widthPx(), 1), windowHeight = std::max(display_.heightPx(), 1);
  const bool sized = width != laidOutWidth_ || height != laidOutHeight_;
  laidOutWidth_ = width;
  laidOutHeight_ = height;
  // The display frees the window memory it handed out when it is asked for it again,
  // also when a resize and its undoing leave the size as it was: let go of it first.
  // What it held is painted again below.
  if (inWindowMemory_) ownBuffer(1, 1);
  if (width == windowWidth && height == windowHeight && adoptFrameBuffer(width, height)) {
    dropShown();
  } else {
    if (width != backView_.width || height != backView_.height) ownBuffer(width, height);
    if (width == windowWidth && height == windowHeight) dropShown();
    else followShown(windowWidth, windowHeight);
  }
  if (sized && loaded_) guarded(design_.name + ".Resize", onResize);
  windowPainted_ = false;
  if (paint) repaintAll();
}

void Form::dropShown() {
  if (!shownBitmap_) return;
  SelectObject(shownDC_, shownOld_);
  DeleteObject(shownBitmap_);
  shownBitmap_ = shownOld_ = nullptr;
  shownView_ = {};
}

void Form::followShown(int width, int height) {
  dropShown();
  if (!shownDC_) shownDC_ = CreateCompatibleDC(nullptr);
  BitmapInfoHeader h;
  h.biWidth = width;
  h.biHeight = -height;
  h.biBitCount = 32;
  display::FrameBuffer fb;
  void* bits = nullptr;
  HBITMAP shown = display_.frameBuffer(&fb) && fb.width == width && fb.height == height
                      ? CreateDIBSectionOver(h, fb.pixels, fb.pitch)
                      : CreateDIBSection(shownDC_, h, nullptr, 0, &bits);
  if (!shown) return;
  shownOld_ = SelectObject(shownDC_, shown);
  shownBitmap_ = shown;
  ViewBitmap(shown, &shownView_);
}

// Scaled, the whole picture is shown at once: a part of it scaled on its own would not
// meet its neighbours pixel for pixel, and a window this small costs little to fill.
void Form::show(const std::vector<Rect>& areas) {
  if (!shownBitmap_) {
    display_.present(backView_, areas);
    return;
  }
  SetStretchBltMode(shownDC_, HALFTONE);
  StretchBlt(shownDC_, 0, 0, shownView_.width, shownView_.height, backDC_, 0, 0, backView_.width, backView_.height,
             SRCCOPY);
  display_.present(shownView_, {{0, 0, shownView_.width, shownView_.height}});
}

void Form::ownBuffer(int width, int height) {
  BitmapInfoHeader h;
  h.biWidth = width;
  h.biHeight = -height;
  h.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP fresh = CreateDIBSection(backDC_, h, nullptr, 0, &bits);
  // Without memory for a buffer of that size the form draws nothing until the window
  // memory is offered, rather than into memory that is no longer there.
  DeleteObject(SelectObject(backDC_, fresh ? fresh : oldBitmap_));
  backBitmap_ = fresh;
  backView_ = {};
  if (fresh) ViewBitmap(fresh, &backView_);
  inWindowMemory_ = false;
}

bool Form::adoptFrameBuffer(int width, int height) {
  display::FrameBuffer fb;
  if (!display_.frameBuffer(&fb) || fb.width != width || fb.height != height) return false;
  BitmapInfoHeader h;
  h.biWidth = width;
  h.biHeight = -height;
  h.biBitCount = 32;
  HBITMAP window = CreateDIBSectionOver(h, fb.pixels, fb.pitch);
  if (!window) return false;
  HBITMAP previous = SelectObject(backDC_, window);
  if (previous != oldBitmap_) DeleteObject(previous);
  backBitmap_ = window;
  backView_ = {};
  ViewBitmap(window, &backView_);
  inWindowMemory_ = true;
  return true;
}

Control* Form::control(const std::string& name) {
  for (auto& c : controls_)
    if (c->name() == name) return c.get();
  return nullptr;
}

void Form::repaintAll() { repaint({0, 0, backView_.width, backView_.height}); }

void Form::repaint(const Rect& area) { repaint(std::vector<Rect>{area}); }

void Form::repaint(const std::vector<Rect>& requested) {
  // Before the window is open there is nothing to show a picture on: load paints it whole.
  if (!loaded_ || !backBitmap_ || ended_) return;
  std::vector<Rect> areas;
  for (const Rect& r : requested) {
    const Rect area = IntersectRect(r, {0, 0, backView_.width, backView_.height});
    if (IsEmptyRect(area)) continue;
    paintArea(area);
    if (ended_) return;
    areas.push_back(area);
  }
  if (areas.empty()) return;
  show(areas);
  windowPainted_ = true;
}

// The background, then the controls in stored order, then the ones with a window of
// their own on top. Where the area lies within a user control that nothing else is
// drawn beneath, the control may draw the background under its own pixels in the same
// pass instead: filling first would write every pixel twice.
void Form::paintArea(const Rect& area) {
  SetViewportOrgEx(backDC_, 0, 0, nullptr);
  SetClipRect(backDC_, &area);
  const Control* paintedOverColor = nullptr;
  for (auto& c : controls_) {
    if (!c->visible() || c->kind() == ControlKind::Timer || c->kind() == ControlKind::TextBox) continue;
    const Rect r = c->pixelRect();
    if (IsEmptyRect(IntersectRect(r, area))) continue;
    auto* site = dynamic_cast<UserControlSite*>(c.get());
    if (site && r.left <= area.left && r.top <= area.top && r.right >= area.right && r.bottom >= area.bottom) {
      SetViewportOrgEx(backDC_, r.left, r.top, nullptr);
      bool painted = false;
      guarded(c->name() + ".Paint", [&] { painted = site->paintOverColor(backDC_, ResolveColor(backColor)); });
      if (ended_) return;
      if (painted) paintedOverColor = c.get();
    }
    break;
  }
  if (!paintedOverColor) {
    SetViewportOrgEx(backDC_, 0, 0, nullptr);
    FillColor(backDC_, area, backColor);
  }
  bool above = paintedOverColor == nullptr;
  for (int pass = 0; pass < 2; ++pass)
    for (auto& c : controls_) {
      if (c.get() == paintedOverColor) {
        above = true;
        continue;
      }
      if (!above || !c->visible() || c->kind() == ControlKind::Timer) continue;
      if ((c->kind() == ControlKind::TextBox) != (pass == 1)) continue;
      const Rect r = c->pixelRect();
      const Rect clip = IntersectRect(r, area);
      if (IsEmptyRect(clip)) continue;
      SetViewportOrgEx(backDC_, r.left, r.top, nullptr);
      SetClipRect(backDC_, &clip);
      guarded(c->name() + ".Paint", [&] { c->paint(backDC_); });
      if (ended_) break;
    }
  SetViewportOrgEx(backDC_, 0, 0, nullptr);
  SetClipRect(backDC_, nullptr);
}

Control* Form::controlAt(int x, int y) {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    Control* c = it->get();
    if (!c->visible() || !c->takesMouse()) continue;
    const Rect r = c->pixelRect();
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
    if (c->hitTest(x - r.left, y - r.top)) return c;
  }
  return nullptr;
}

void Form::dispatch(const display::InputEvent& e) {
  if (ended_) return;
  guarded(design_.name + " input", [&] { route(e); });
}

void Form::route(const display::InputEvent& e) {
  using T = display::InputEvent::Type;
  switch (e.type) {
    // What the window lost is in the back buffer still: shown again, not drawn again.
    case T::Expose:
      if (!windowPainted_) repaintAll();
      else if (!shownBitmap_) show({{0, 0, backView_.width, backView_.height}});
      else display_.present(shownView_, {{0, 0, shownView_.width, shownView_.height}});
      break;
    case T::Resize: followWindow(); break;
    case T::Close: unload(); break;
    case T::KeyDown: {
      int key = e.keyCode;
      if (auto* t = dynamic_cast<TextBox*>(focus_); t && t->onKeyDown) t->onKeyDown(key, e.shift);
      else if (!focus_ && onKeyDown) onKeyDown(key, e.shift);
      break;
    }
    case T::KeyPress: {
      int ascii = int(e.character);
      if (auto* t = dynamic_cast<TextBox*>(focus_); t && t->onKeyPress) t->onKeyPress(ascii);
      break;
    }
    case T::MouseMove:
    case T::MouseDown:
    case T::MouseUp: {
      // From the window's pixels to the form's, where it is drawn scaled down.
      int px = e.x, py = e.y;
      if (shownBitmap_) {
        px = int(int64_t(e.x) * backView_.width / std::max(shownView_.width, 1));
        py = int(int64_t(e.y) * backView_.height / std::max(shownView_.height, 1));
      }
      Control* c = e.type == T::MouseMove || e.type == T::MouseDown ? controlAt(px, py) : pressed_;
      if (e.type == T::MouseUp && !pressed_) c = controlAt(px, py);
      if (!c) {
        routeToForm(e.type, e.button, e.shift, px, py);
        break;
      }
      formPressed_ = false;
      const Rect r = c->pixelRect();
      const float x = float(px - r.left), y = float(py - r.top);
      if (e.type == T::MouseMove) c->mouseMove(e.button, e.shift, x, y);
      else if (e.type == T::MouseDown) {
        pressed_ = c;
        c->mouseDown(e.button, e.shift, x, y);
      } else {
        pressed_ = nullptr;
        c->mouseUp(e.button, e.shift, x, y);
        // A click is a press and a release on the same control.
        if (!ended_ && c == controlAt(px, py)) c->click();
      }
      break;
    }
  }
}

void Form::routeToForm(display::InputEvent::Type type, int button, int shift, int px, int py) {
  using T = display::InputEvent::Type;
  const float tpp = twipsPerPixel();
  if (type == T::MouseMove) {
    if (onMouseMove) onMouseMove(button, shift, float(px) * tpp, float(py) * tpp);
  } else if (type == T::MouseDown) {
    pressed_ = nullptr;
    formPressed_ = true;
  } else {
    const bool click = formPressed_;
    formPressed_ = false;
    if (click && onClick) onClick();
  }
}

void Form::restack(Control& control, bool toBack) {
  const auto at = std::find_if(controls_.begin(), controls_.end(), [&](const auto& c) { return c.get() == &control; });
  if (at == controls_.end()) return;
  std::unique_ptr<Control> moved = std::move(*at);
  controls_.erase(at);
  controls_.insert(toBack ? controls_.begin() : controls_.end(), std::move(moved));
  if (control.visible()) invalidate(control.pixelRect());
}

void Form::processPendingMessages() {
  if (ended_) return;
  loop_.processPending();
  if (!ended_) display_.pump(0, [this](const display::InputEvent& e) { dispatch(e); });
}

void Form::end(int code) {
  ended_ = true;
  loop_.quit(code);
}

void Form::unload() {
  if (unloading_ || ended_) return;
  unloading_ = true;
  guarded(design_.name + ".Unload", onUnload);
  if (!ended_) end(0);
}

}  // namespace host::forms
