/*
 * Stores the text and repaints only on a real change; painting fills the box's area with one fixed
 * colour and draws no text.
 */
#include "host/forms/text_box.h"

#include "host/forms/form.h"

namespace host::forms {

void TextBox::setText(const std::string& t) {
  if (t == text_) return;
  text_ = t;
  if (visible()) form().invalidate(pixelRect());
}

void TextBox::paint(gdi::HDC dc) {
  const gdi::Rect r = pixelRect();
  const gdi::Rect local{0, 0, r.right - r.left, r.bottom - r.top};
  FillColor(dc, local, 0x80000005);
}

}  // namespace host::forms
