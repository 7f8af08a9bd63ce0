#include "host/forms/form.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
  BitmapInfoHeader h;
  h.biWidth = std::max(display.widthPx(), 1);
  h.biHeight = -std::max(display.heightPx(), 1);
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
  if (oldBitmap_) SelectObject(backDC_, oldBitmap_);
  if (backBitmap_) DeleteObject(backBitmap_);
  if (backDC_) DeleteDC(backDC_);
}

int32_t Form::screenWidthTwips() const { return int32_t(std::lround(display_.widthPx() * twipsPerPixel())); }
int32_t Form::screenHeightTwips() const { return int32_t(std::lround(display_.heightPx() * twipsPerPixel())); }
int Form::toPixels(int32_t twips) const { return int(std::nearbyint(double(twips) / double(twipsPerPixel()))); }

void Form::load() {
  intptr_t timerId = 1;
  for (const auto& d : design_.controls) {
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
        uc.Initialize();
        if (onControlCreated) onControlCreated(*controls_.back());
        uc.ReadProperties(d.properties);
        continue;
      }
    }
    controls_.push_back(std::move(c));
    if (onControlCreated) onControlCreated(*controls_.back());
  }
  for (auto& c : controls_)
    if (!focus_ && c->canFocus()) focus_ = c.get();
  loop_.setEventPump([this](int timeoutMs) {
    display_.pump(timeoutMs, [this](const display::InputEvent& e) { dispatch(e); });
  });
  if (onLoad) onLoad();
  if (ended_) return;
  loaded_ = true;
  for (auto& c : controls_)
    if (auto* t = dynamic_cast<TimerControl*>(c.get())) t->setEnabled(t->enabled());
  display_.open(caption);
  adoptFrameBuffer();
  for (auto& c : controls_)
    if (auto* u = dynamic_cast<UserControlSite*>(c.get()); u && u->visible()) u->notifyShown(true);
  repaintAll();
}

// Once the window exists, the form draws straight into its pixel memory where the display
// offers it, so that presenting a frame copies nothing.
void Form::adoptFrameBuffer() {
  void* pixels = nullptr;
  int64_t pitch = 0;
  if (!backBitmap_ || !display_.frameBuffer(&pixels, &pitch)) return;
  BitmapInfoHeader h;
  h.biWidth = backView_.width;
  h.biHeight = -backView_.height;
  h.biBitCount = 32;
  HBITMAP window = CreateDIBSectionOver(h, pixels, pitch);
  if (!window) return;
  BitmapView v;
  ViewBitmap(window, &v);
  for (int y = 0; y < v.height; ++y) std::memcpy(v.row(y), backView_.row(y), size_t(v.width) * 4);
  DeleteObject(SelectObject(backDC_, window));
  backBitmap_ = window;
  backView_ = v;
}

Control* Form::control(const std::string& name) {
  for (auto& c : controls_)
    if (c->name() == name) return c.get();
  return nullptr;
}

void Form::repaintAll() { repaint({0, 0, backView_.width, backView_.height}); }

void Form::repaint(const Rect& requested) {
  if (!backBitmap_ || ended_) return;
  const Rect area = IntersectRect(requested, {0, 0, backView_.width, backView_.height});
  if (IsEmptyRect(area)) return;
  SetViewportOrgEx(backDC_, 0, 0, nullptr);
  SetClipRect(backDC_, &area);
  FillColor(backDC_, area, backColor);
  // Windowless controls in stored order, then the ones with a window of their own on top.
  for (int pass = 0; pass < 2; ++pass)
    for (auto& c : controls_) {
      if (!c->visible() || c->kind() == ControlKind::Timer) continue;
      if ((c->kind() == ControlKind::TextBox) != (pass == 1)) continue;
      const Rect r = c->pixelRect();
      const Rect clip = IntersectRect(r, area);
      if (IsEmptyRect(clip)) continue;
      SetViewportOrgEx(backDC_, r.left, r.top, nullptr);
      SetClipRect(backDC_, &clip);
      c->paint(backDC_);
      if (ended_) break;
    }
  SetViewportOrgEx(backDC_, 0, 0, nullptr);
  SetClipRect(backDC_, nullptr);
  if (loaded_ && !ended_) display_.present(backView_, {area});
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
  using T = display::InputEvent::Type;
  if (ended_) return;
  switch (e.type) {
    case T::Expose: repaintAll(); break;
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
      Control* c = e.type == T::MouseMove || e.type == T::MouseDown ? controlAt(e.x, e.y) : pressed_;
      if (e.type == T::MouseUp && !pressed_) c = controlAt(e.x, e.y);
      if (!c) break;
      const Rect r = c->pixelRect();
      const float x = float(e.x - r.left), y = float(e.y - r.top);
      if (e.type == T::MouseMove) c->mouseMove(e.button, e.shift, x, y);
      else if (e.type == T::MouseDown) {
        pressed_ = c;
        c->mouseDown(e.button, e.shift, x, y);
      } else {
        pressed_ = nullptr;
        c->mouseUp(e.button, e.shift, x, y);
        // A click is a press and a release on the same control.
        if (!ended_ && c == controlAt(e.x, e.y)) c->click();
      }
      break;
    }
  }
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
  if (onUnload) onUnload();
  if (!ended_) end(0);
}

}  // namespace host::forms
