/*
 * Draws a caption in its font over an optional filled background, and repaints only when the
 * caption really changes. The constructor copies the design's text, colours, alignment and back
 * style, and makes the font at the display's dpi, with a weight of 700 or more taken as bold.
 */
#include "host/forms/label.h"

#include "host/forms/form.h"

namespace host::forms {

Label::Label(Form& form, const ControlDesign& d)
    : Control(form, d), caption_(d.text), alignment_(d.alignment), backColor_(d.backColor),
      foreColor_(d.foreColor), backStyle_(d.backStyle) {
  font_ = text::Font::Create(d.font.name, d.font.size, form.display().dpi(), d.font.weight >= 700);
}

void Label::setCaption(const std::string& t) {
  if (t == caption_) return;
  caption_ = t;
  if (visible()) form().invalidate(pixelRect());
}

void Label::paint(gdi::HDC dc) {
  const gdi::Rect r = pixelRect();
  const gdi::Rect local{0, 0, r.right - r.left, r.bottom - r.top};
  // Only back style 1 fills the area; any other value draws no background.
  if (backStyle_ == 1) FillColor(dc, local, backColor_);
  if (!font_ || caption_.empty()) return;
  const text::Align a = alignment_ == Alignment::Right ? text::Align::Right
                        : alignment_ == Alignment::Center ? text::Align::Center
                                                          : text::Align::Left;
  font_->draw(dc, local, caption_, ResolveColor(foreColor_), a);
}

}  // namespace host::forms
