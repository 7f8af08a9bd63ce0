/*
 * Builds the controls a form's design lists and keeps them in stored order. It paints them back to
 * front into one 32-bit back buffer that later becomes the window's own pixel memory, then
 * presents the painted area on the display. Display input comes back through dispatch, which
 * hit-tests controls from the top down and keeps the pointer with the control that was pressed.
 * Area invalidations merge into one rectangle that a single posted task repaints. Timers and
 * user-control show notifications start only once load has run the load handler, and ended_
 * silences painting, dispatch and timer callbacks from then on.
 */
#include "host/forms/forms.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/forms/user_control.h"

namespace host::forms {

using namespace gdi;

namespace {

// A function-local static, so a registration made during another file's static initialization
// finds the map already built.
std::map<std::string, UserControlFactory>& Factories() {
  static std::map<std::string, UserControlFactory> f;
  return f;
}

loop::WindowHandle NextHandle() {
  static loop::WindowHandle next = 0x10000;
  return next += 4;
}

// An empty result is clamped to zero size rather than left inverted: {0,0,10,10} with {20,0,30,10}
// gives left 20, right 10, so right becomes 20.
Rect Intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

bool Empty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

// An empty side is ignored, so a union starting from the zero rectangle {} just takes the other
// area.
Rect Union(const Rect& a, const Rect& b) {
  if (Empty(a)) return b;
  if (Empty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

void FillColor(HDC dc, const Rect& r, uint32_t color) {
  HBRUSH brush = CreateSolidBrush(ResolveColor(color));
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

}  // namespace

COLORREF ResolveColor(uint32_t color) {
  // With the high bit set, the low byte is an index passed to GetSysColor; otherwise only the low
  // 24 bits are kept as the color.
  if (color & 0x80000000u) return GetSysColor(int(color & 0xFF));
  return color & 0x00FFFFFF;
}

// Registering a type name again replaces its earlier factory.
void RegisterUserControl(const std::string& type, UserControlFactory factory) { Factories()[type] = std::move(factory); }

// ---- Control ---------------------------------------------------------------------

Control::Control(Form& form, const ControlDesign& d)
    : form_(&form), kind_(d.kind), name_(d.name), left_(d.left), top_(d.top), width_(d.width),
      height_(d.height), visible_(d.visible) {}

// Each edge is rounded on its own: at 15 twips per pixel, left 100 and width 100 twips both become
// 7 pixels, so the right edge is 14.
Rect Control::pixelRect() const {
  const int l = form_->toPixels(left_), t = form_->toPixels(top_);
  return {l, t, l + form_->toPixels(width_), t + form_->toPixels(height_)};
}

void Control::refresh() {
  // Draws and presents at once; a hidden control draws nothing.
  if (visible_) form_->repaint(pixelRect());
}

// Changes of place, size, visibility or text only mark the area: the window is redrawn
// from the loop, as a system repaints after invalidation. A control's own Refresh is
// the synchronous way.
void Control::setVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  // The subclass hook runs before the area is marked, so a user control has been told of the
  // change before anything is redrawn.
  visibilityChanged();
  form_->invalidate(pixelRect());
}

void Control::move(int32_t left, int32_t top, int32_t width, int32_t height) {
  // Negative sizes are clamped to zero before the no-change test, so moving to width -5 when the
  // width is 0 does nothing.
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  const Rect before = pixelRect();
  const bool sized = width != width_ || height != height_;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  if (sized) resized();
  // The union of the old and new rectangles is marked, so the area the control leaves is redrawn
  // with what lay behind it.
  if (visible_) form_->invalidate(Union(before, pixelRect()));
}

// ---- Timer -----------------------------------------------------------------------

TimerControl::TimerControl(Form& form, const ControlDesign& d, intptr_t id)
    : Control(form, d), window_(NextHandle()), id_(id), interval_(d.interval), enabled_(d.enabled) {}

TimerControl::~TimerControl() { form().loop().killTimer(window_, id_); }

void TimerControl::arm() {
  auto& loop = form().loop();
  // Killing first means re-arming replaces the running timer instead of adding a second one, and a
  // disabled timer or one with an interval of 0 or less simply stays stopped.
  loop.killTimer(window_, id_);
  if (!enabled_ || interval_ <= 0) return;
  loop.setTimer(window_, id_, uint32_t(interval_), [this](loop::WindowHandle, uint32_t, intptr_t, uint32_t) {
    // A timer that fires after end() runs no handler.
    if (!form().ended() && onTimer) onTimer();
  });
}

void TimerControl::setEnabled(bool on) {
  enabled_ = on;
  // Before load, disabling has nothing to stop, but enabling still arms. load calls this for every
  // timer once loaded_ is set.
  if (form().loaded() || on) arm();
}

void TimerControl::setInterval(int32_t ms) {
  interval_ = ms;
  arm();
}

// ---- TextBox ---------------------------------------------------------------------

void TextBox::setText(const std::string& t) {
  if (t == text_) return;
  text_ = t;
  if (visible()) form().invalidate(pixelRect());
}

void TextBox::paint(HDC dc) {
  const Rect r = pixelRect();
  Rect local{0, 0, r.right - r.left, r.bottom - r.top};
  // Fills with a system color: the value has the high bit set, so ResolveColor looks it up by
  // index.
  FillColor(dc, local, 0x80000005);
}

// ---- Image -----------------------------------------------------------------------

Image::Image(Form& form, const ControlDesign& d) : Control(form, d) {
  if (!d.picture.empty()) picture_ = picture::LoadPicture(d.picture, form.display().dpi());
  // An image without a frame shows its picture at its natural size.
  if (picture_) {
    const float tpp = form.twipsPerPixel();
    // Natural size is converted from pixels to twips: a 100-pixel-wide picture at 15 twips per
    // pixel becomes 1500 twips.
    move(d.left, d.top, int32_t(std::lround(picture_->widthPx() * tpp)),
         int32_t(std::lround(picture_->heightPx() * tpp)));
  }
}

void Image::paint(HDC dc) {
  if (picture_) picture_->Draw(dc, 0, 0);
}

void Image::mouseMove(int button, int shift, float x, float y) {
  // The pixel offsets from the control's corner reach the handler as twips.
  if (onMouseMove) onMouseMove(button, shift, x * form().twipsPerPixel(), y * form().twipsPerPixel());
}

// ---- Label -----------------------------------------------------------------------

Label::Label(Form& form, const ControlDesign& d)
    : Control(form, d), caption_(d.text), alignment_(d.alignment), backColor_(d.backColor),
      foreColor_(d.foreColor), backStyle_(d.backStyle) {
  // Weight 700 or more asks for a bold font.
  font_ = text::Font::Create(d.font.name, d.font.size, form.display().dpi(), d.font.weight >= 700);
}

void Label::setCaption(const std::string& t) {
  if (t == caption_) return;
  caption_ = t;
  if (visible()) form().invalidate(pixelRect());
}

void Label::paint(HDC dc) {
  const Rect r = pixelRect();
  const Rect local{0, 0, r.right - r.left, r.bottom - r.top};
  // Only back style 1 fills; otherwise the form's background and earlier controls show through
  // around the text.
  if (backStyle_ == 1) FillColor(dc, local, backColor_);
  if (!font_ || caption_.empty()) return;
  const text::Align a = alignment_ == Alignment::Right ? text::Align::Right
                        : alignment_ == Alignment::Center ? text::Align::Center
                                                          : text::Align::Left;
  font_->draw(dc, local, caption_, ResolveColor(foreColor_), a);
}

// ---- User controls -----------------------------------------------------------------

UserControlSite::UserControlSite(Form& form, const ControlDesign& d, std::unique_ptr<UserControl> instance)
    : Control(form, d), instance_(std::move(instance)) {
  // Links the instance back to this site: its accessors reach the form through site_.
  instance_->site_ = this;
}

UserControlSite::~UserControlSite() {
  if (instance_) {
    instance_->Terminate();
    // Cleared after Terminate, so accessors called later on the instance see no site and return
    // their defaults or throw.
    instance_->site_ = nullptr;
  }
}

bool UserControlSite::hitTest(int x, int y) {
  // Counts as a hit, so the pointer stops here, while the mouse and click forwarders below pass
  // nothing to a disabled instance.
  if (!instance_->Enabled()) return true;  // a disabled control still hides what lies behind
  int result = 0;
  instance_->OnHitTest(x, y, result);
  return result != 0;
}

void UserControlSite::paint(HDC) { instance_->OnPaint(); }
void UserControlSite::mouseDown(int b, int s, float x, float y) { if (instance_->Enabled()) instance_->OnMouseDown(b, s, x, y); }
void UserControlSite::mouseMove(int b, int s, float x, float y) { if (instance_->Enabled()) instance_->OnMouseMove(b, s, x, y); }
void UserControlSite::mouseUp(int b, int s, float x, float y) { if (instance_->Enabled()) instance_->OnMouseUp(b, s, x, y); }
void UserControlSite::click() { if (instance_->Enabled()) instance_->OnClick(); }
void UserControlSite::resized() { instance_->OnResize(); }

void UserControlSite::notifyShown(bool shown) {
  // Only a real change reaches the instance, so OnShow and OnHide alternate and never repeat.
  if (shown == shown_) return;
  shown_ = shown;
  if (shown) instance_->OnShow();
  else instance_->OnHide();
}

void UserControlSite::visibilityChanged() {
  // Before load nothing is sent; load itself sends OnShow to each visible user control after the
  // window opens.
  if (form().loaded()) notifyShown(visible());
}

bool UserControl::AmbientUserMode() const {
  if (!site_) throw Error(398, "UserControl", "Client site not available");
  return site_->form().userMode();
}

uint32_t UserControl::ContainerHwnd() const { return site_ ? site_->form().handle() : 0; }

namespace {
bool ValidColor(uint32_t c) {
  // A system color needs bits 8 to 30 clear and an index of 30 or less; any other color needs its
  // top byte clear.
  if (c & 0x80000000u) return (c & 0x7FFFFF00u) == 0 && (c & 0xFF) <= 30;
  return (c & 0xFF000000u) == 0;
}
}  // namespace

void UserControl::ForeColor(uint32_t color) {
  if (!ValidColor(color)) throw Error(kErrInvalidProperty, "UserControl", "Invalid property value");
  foreColor_ = color;
}

void UserControl::BackColor(uint32_t color) {
  if (!ValidColor(color)) throw Error(kErrInvalidProperty, "UserControl", "Invalid property value");
  backColor_ = color;
}

void UserControl::MousePointer(int16_t pointer) {
  // Accepts 0 to 15, and 99.
  if ((pointer < 0 || pointer > 15) && pointer != 99)
    throw Error(kErrInvalidProperty, "UserControl", "Invalid property value");
  mousePointer_ = pointer;
}

float UserControl::ScaleWidth() const {
  if (!site_) return 0;
  const float twips = float(site_->width());
  // Pixel scale mode divides the site's twips: 1500 twips at 15 twips per pixel gives 100.
  return scaleMode_ == kScalePixels ? twips / site_->form().twipsPerPixel() : twips;
}

float UserControl::ScaleHeight() const {
  if (!site_) return 0;
  const float twips = float(site_->height());
  return scaleMode_ == kScalePixels ? twips / site_->form().twipsPerPixel() : twips;
}

HDC UserControl::hDC() const {
  if (!site_) return nullptr;
  HDC dc = site_->form().backDC();
  const Rect r = site_->pixelRect();
  // Moves the origin to the control's top-left so the instance draws from 0,0 in its own space.
  // repaint sets the origin back to 0,0 when it finishes.
  SetViewportOrgEx(dc, r.left, r.top, nullptr);
  SetDCPen(dc, drawStyle_ == kDrawDot ? PenStyle::Dot : PenStyle::Solid, ResolveColor(foreColor_));
  return dc;
}

void UserControl::Refresh() {
  if (site_) site_->refresh();
}

float UserControl::ScaleXToContainer(float pixels) const {
  return site_ ? pixels * site_->form().twipsPerPixel() : pixels;
}
// A single twips-per-pixel value serves both axes, so the vertical scale is the horizontal one.
float UserControl::ScaleYToContainer(float pixels) const { return ScaleXToContainer(pixels); }

void UserControl::Size(float w, float h) {
  // The values are rounded and set as the site's width and height, the same twips the site stores;
  // the position is kept.
  if (site_) site_->move(site_->left(), site_->top(), int32_t(std::lround(w)), int32_t(std::lround(h)));
}

float UserControl::ExtenderWidth() const { return site_ ? float(site_->width()) : 0; }
float UserControl::ExtenderHeight() const { return site_ ? float(site_->height()) : 0; }
void UserControl::ExtenderWidth(float v) { if (site_) site_->setWidth(int32_t(std::lround(v))); }
void UserControl::ExtenderHeight(float v) { if (site_) site_->setHeight(int32_t(std::lround(v))); }

loop::MessageLoop& UserControl::Loop() const {
  if (!site_) throw Error(398, "UserControl", "Client site not available");
  return site_->form().loop();
}

display::Display& UserControl::Screen() const {
  if (!site_) throw Error(398, "UserControl", "Client site not available");
  return site_->form().display();
}

// ---- Form ------------------------------------------------------------------------

Form::Form(const FormDesign& design, display::Display& display, loop::MessageLoop& loop, bool userMode)
    : caption(design.caption), backColor(design.backColor), display_(display), loop_(loop), design_(design),
      userMode_(userMode), handle_(NextHandle()) {
  BitmapInfoHeader h;
  // Sized to the whole display and at least 1 x 1. The negative height makes the buffer top-down,
  // so row 0 is the top of the screen.
  h.biWidth = std::max(display.widthPx(), 1);
  h.biHeight = -std::max(display.heightPx(), 1);
  h.biBitCount = 32;
  void* bits = nullptr;
  backDC_ = CreateCompatibleDC(nullptr);
  backBitmap_ = CreateDIBSection(backDC_, h, nullptr, 0, &bits);
  // The DC's original bitmap is kept so the destructor can put it back before deleting the buffer.
  if (backBitmap_) oldBitmap_ = SelectObject(backDC_, backBitmap_);
  ViewBitmap(backBitmap_, &backView_);
}

void Form::invalidate(const Rect& area) {
  // Marks are dropped before load, after end, and for empty areas.
  if (!loaded_ || ended_ || Empty(area)) return;
  pending_ = Union(pending_, area);
  if (repaintPosted_) return;
  repaintPosted_ = true;
  // Only one task is posted for any number of marks. The weak pointer lets a task that outlives
  // the form return without touching it.
  loop_.post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    // Cleared before repainting, so an invalidate made while painting posts a fresh task instead
    // of being lost.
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
  // The original bitmap is selected back first, so the buffer is not deleted while the DC still
  // holds it.
  if (oldBitmap_) SelectObject(backDC_, oldBitmap_);
  if (backBitmap_) DeleteObject(backBitmap_);
  if (backDC_) DeleteDC(backDC_);
}

// At 96 DPI, 1920 pixels times 15 twips per pixel gives 28800 twips.
int32_t Form::screenWidthTwips() const { return int32_t(std::lround(display_.widthPx() * twipsPerPixel())); }
int32_t Form::screenHeightTwips() const { return int32_t(std::lround(display_.heightPx() * twipsPerPixel())); }
// At 96 DPI, 1440 twips becomes 96 pixels.
int Form::toPixels(int32_t twips) const { return int(std::nearbyint(double(twips) / double(twipsPerPixel()))); }

void Form::load() {
  // Timer ids start at 1 and count up across the timers in stored order.
  intptr_t timerId = 1;
  for (const auto& d : design_.controls) {
    std::unique_ptr<Control> c;
    switch (d.kind) {
      case ControlKind::Timer: c = std::make_unique<TimerControl>(*this, d, timerId++); break;
      case ControlKind::TextBox: c = std::make_unique<TextBox>(*this, d); break;
      case ControlKind::Image: c = std::make_unique<Image>(*this, d); break;
      case ControlKind::Label: c = std::make_unique<Label>(*this, d); break;
      case ControlKind::User: {
        auto it = Factories().find(d.userType);
        if (it == Factories().end()) throw Error(429, "Form", "Control type not registered: " + d.userType);
        auto site = std::make_unique<UserControlSite>(*this, d, it->second());
        UserControl& uc = site->instance();
        // The site is stored before Initialize, so the new control can already be found by name
        // while it initializes and while the created handler runs.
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
  // If the load handler ended the program, no timer starts and no window opens.
  if (ended_) return;
  // Set before the timers are armed: setEnabled(false) only acts on a loaded form, and arming now
  // kills or starts each timer to match its setting.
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
  // With no buffer, or when the display offers no pixel memory, the form keeps drawing into its
  // own bitmap and presents from there.
  if (!backBitmap_ || !display_.frameBuffer(&pixels, &pitch)) return;
  BitmapInfoHeader h;
  h.biWidth = backView_.width;
  h.biHeight = -backView_.height;
  h.biBitCount = 32;
  HBITMAP window = CreateDIBSectionOver(h, pixels, pitch);
  if (!window) return;
  BitmapView v;
  ViewBitmap(window, &v);
  // Carries over everything drawn so far, 4 bytes per pixel, one row at a time, since the pitches
  // of the two buffers may differ.
  for (int y = 0; y < v.height; ++y) std::memcpy(v.row(y), backView_.row(y), size_t(v.width) * 4);
  // Selecting the window's memory returns the previous buffer, which is deleted here; oldBitmap_
  // still holds the DC's original bitmap.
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
  // Requests are clipped to the buffer, so an area partly off-screen repaints only the visible
  // part.
  const Rect area = Intersect(requested, {0, 0, backView_.width, backView_.height});
  if (Empty(area)) return;
  SetViewportOrgEx(backDC_, 0, 0, nullptr);
  SetClipRect(backDC_, &area);
  FillColor(backDC_, area, backColor);
  // Windowless controls in stored order, then the ones with a window of their own on top.
  for (int pass = 0; pass < 2; ++pass)
    for (auto& c : controls_) {
      if (!c->visible() || c->kind() == ControlKind::Timer) continue;
      // Pass 0 paints every kind but TextBox, and pass 1 paints only TextBoxes. Timers are never
      // painted.
      if ((c->kind() == ControlKind::TextBox) != (pass == 1)) continue;
      const Rect r = c->pixelRect();
      const Rect clip = Intersect(r, area);
      if (Empty(clip)) continue;
      // Each control paints from its own 0,0, clipped to where it overlaps the repainted area.
      SetViewportOrgEx(backDC_, r.left, r.top, nullptr);
      SetClipRect(backDC_, &clip);
      c->paint(backDC_);
      if (ended_) break;
    }
  SetViewportOrgEx(backDC_, 0, 0, nullptr);
  SetClipRect(backDC_, nullptr);
  // Before load the picture stays in the buffer, and the first present comes from load's
  // repaintAll.
  if (loaded_ && !ended_) display_.present(backView_, {area});
}

Control* Form::controlAt(int x, int y) {
  // Later controls are drawn over earlier ones, so the search runs from the back of the list to
  // find the topmost first.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    Control* c = it->get();
    if (!c->visible() || !c->takesMouse()) continue;
    const Rect r = c->pixelRect();
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
    // hitTest receives pixel offsets from the control's corner; a miss lets the pointer fall
    // through to controls beneath.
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
      // Keys go to a focused TextBox's handler; the form's own handler gets them only when no
      // control has focus.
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
      // A release goes to the control that took the press, even if the pointer has since left it;
      // with no press recorded, it goes to whatever lies under the pointer.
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
  // A zero timeout handles only input already waiting, without blocking.
  if (!ended_) display_.pump(0, [this](const display::InputEvent& e) { dispatch(e); });
}

void Form::end(int code) {
  // Set before quitting the loop, so dispatch, repaint and timer callbacks stop at once.
  ended_ = true;
  loop_.quit(code);
}

void Form::unload() {
  // Guards against re-entry, such as a Close arriving while the unload handler runs.
  if (unloading_ || ended_) return;
  unloading_ = true;
  if (onUnload) onUnload();
  // The unload handler may already have ended the program with its own code; only otherwise does
  // the form end with 0.
  if (!ended_) end(0);
}

}  // namespace host::forms
