// The text label: a caption drawn in its font, aligned, over its own background.
// A host program designs it (caption in ControlDesign::text, font, colours, alignment)
// and changes its text with setCaption() after form.load().
#pragma once

#include <memory>
#include <string>

#include "host/forms/control.h"
#include "host/text/font.h"

namespace host::forms {

class Label : public Control {
 public:
  Label(Form& form, const ControlDesign& d);
  const std::string& caption() const { return caption_; }
  void setCaption(const std::string& text);
  Alignment alignment() const { return alignment_; }
  const text::Font* font() const { return font_.get(); }
  void paint(gdi::HDC dc) override;

 private:
  std::string caption_;
  Alignment alignment_;
  uint32_t backColor_, foreColor_;
  int backStyle_;
  std::unique_ptr<text::Font> font_;
};

}  // namespace host::forms
