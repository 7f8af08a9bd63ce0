/*
 * Shared behaviour of all controls: place and size are kept in twips and turned into form pixels
 * through the Form, and a change either marks an area for the loop to redraw or repaints at once.
 */
#include "host/forms/control.h"

#include <algorithm>

#include "host/forms/form.h"

namespace host::forms {

using namespace gdi;

// Disjoint inputs would give right < left; clamping leaves a zero-sized result that IsEmptyRect
// calls empty.
Rect IntersectRect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

bool IsEmptyRect(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

// An empty side is skipped, so a cleared area {} never drags the union to the origin.
Rect UnionRect(const Rect& a, const Rect& b) {
  if (IsEmptyRect(a)) return b;
  if (IsEmptyRect(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

COLORREF ResolveColor(uint32_t color) {
  // The high bit marks a system colour; its low byte indexes GetSysColor.
  if (color & 0x80000000u) return GetSysColor(int(color & 0xFF));
  return color & 0x00FFFFFF;
}

void FillColor(HDC dc, const Rect& r, uint32_t color) {
  HBRUSH brush = CreateSolidBrush(ResolveColor(color));
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

Control::Control(Form& form, const ControlDesign& d)
    : form_(&form), kind_(d.kind), name_(d.name), left_(d.left), top_(d.top), width_(d.width),
      height_(d.height), visible_(d.visible) {}

Rect Control::pixelRect() const {
  const int l = form_->toPixels(left_), t = form_->toPixels(top_);
  return {l, t, l + form_->toPixels(width_), t + form_->toPixels(height_)};
}

void Control::refresh() {
  if (visible_) form_->repaint(pixelRect());
}

// Areas come in the control's own pixels: a control at (100,50) refreshing {0,0,10,10} repaints
// form pixels {100,50,110,60}, cut to its rectangle.
void Control::refresh(const std::vector<Rect>& areas) {
  if (!visible_) return;
  const Rect r = pixelRect();
  std::vector<Rect> onForm;
  for (const Rect& a : areas) {
    const Rect m = IntersectRect({a.left + r.left, a.top + r.top, a.right + r.left, a.bottom + r.top}, r);
    if (!IsEmptyRect(m)) onForm.push_back(m);
  }
  if (!onForm.empty()) form_->repaint(onForm);
}

// Changes of place, size, visibility or text only mark the area: the window is redrawn
// from the loop, as a system repaints after invalidation. A control's own Refresh is
// the synchronous way.
void Control::setVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  visibilityChanged();
  form_->invalidate(pixelRect());
}

void Control::move(int32_t left, int32_t top, int32_t width, int32_t height) {
  // Sizes clamp to zero before the comparison, so negative values never reach the fields.
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  // Taken before the fields change, so the union covers both the old place and the new.
  const Rect before = pixelRect();
  const bool sized = width != width_ || height != height_;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  if (sized) resized();
  if (visible_) form_->invalidate(UnionRect(before, pixelRect()));
}

// Only 1 sends the control back; any other value brings it forward.
void Control::zOrder(int position) { form_->restack(*this, position == 1); }

void Control::mouseMove(int button, int shift, float x, float y) {
  if (onMouseMove) onMouseMove(button, shift, x * form_->twipsPerPixel(), y * form_->twipsPerPixel());
}

void Control::click() {
  if (onClick) onClick();
}

}  // namespace host::forms
