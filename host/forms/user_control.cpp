/*
 * Implements the container facilities a user control reaches through its site: each one forwards
 * to the site or its form. Without a site, most return a neutral value (0, null, the pixels
 * unchanged) or do nothing, while AmbientUserMode, Loop and Screen raise error 398. The colour and
 * mouse-pointer setters check a value before storing it. The site keeps sizes in twips, which
 * ScaleWidth and ScaleHeight divide by the form's twips per pixel in pixel scale mode.
 */
#include "host/forms/user_control.h"

#include <cmath>

#include "host/error.h"

namespace host::forms {

using namespace gdi;

namespace {
bool ValidColor(uint32_t c) {
  // With the top bit set, a value passes only when bits 8 to 30 are clear and the low byte is 30
  // or less; otherwise the top byte must be zero. For example 0x80000012 passes, while 0x80000020
  // (low byte 32) and 0x01000000 fail.
  if (c & 0x80000000u) return (c & 0x7FFFFF00u) == 0 && (c & 0xFF) <= 30;
  return (c & 0xFF000000u) == 0;
}
}  // namespace

bool UserControl::AmbientUserMode() const {
  if (!site_) throw Error(398, "UserControl", "Client site not available");
  return site_->form().userMode();
}

uint32_t UserControl::ContainerHwnd() const { return site_ ? site_->form().handle() : 0; }

void UserControl::ForeColor(uint32_t color) {
  if (!ValidColor(color)) throw Error(kErrInvalidProperty, "UserControl", "Invalid property value");
  foreColor_ = color;
}

void UserControl::BackColor(uint32_t color) {
  if (!ValidColor(color)) throw Error(kErrInvalidProperty, "UserControl", "Invalid property value");
  backColor_ = color;
}

void UserControl::MousePointer(int16_t pointer) {
  if ((pointer < 0 || pointer > 15) && pointer != 99)
    throw Error(kErrInvalidProperty, "UserControl", "Invalid property value");
  mousePointer_ = pointer;
}

float UserControl::ScaleWidth() const {
  if (!site_) return 0;
  const float twips = float(site_->width());
  return scaleMode_ == kScalePixels ? twips / site_->form().twipsPerPixel() : twips;
}

float UserControl::ScaleHeight() const {
  if (!site_) return 0;
  const float twips = float(site_->height());
  return scaleMode_ == kScalePixels ? twips / site_->form().twipsPerPixel() : twips;
}

// Hands out the form's shared back buffer, with its origin moved to the control's pixel corner so
// the control draws in its own coordinates, and the pen taken from DrawStyle and ForeColor.
HDC UserControl::hDC() const {
  if (!site_) return nullptr;
  HDC dc = site_->form().backDC();
  const Rect r = site_->pixelRect();
  SetViewportOrgEx(dc, r.left, r.top, nullptr);
  SetDCPen(dc, drawStyle_ == kDrawDot ? PenStyle::Dot : PenStyle::Solid, ResolveColor(foreColor_));
  return dc;
}

void UserControl::Refresh() {
  if (site_) site_->refresh();
}

void UserControl::Refresh(const std::vector<Rect>& areas) {
  if (site_) site_->refresh(areas);
}

void UserControl::PropertyChanged(const std::string& name) {
  if (site_) site_->propertyChanged(name);
}

float UserControl::ScaleXToContainer(float pixels) const {
  return site_ ? pixels * site_->form().twipsPerPixel() : pixels;
}
float UserControl::ScaleYToContainer(float pixels) const { return ScaleXToContainer(pixels); }

void UserControl::Size(float w, float h) {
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

}  // namespace host::forms
