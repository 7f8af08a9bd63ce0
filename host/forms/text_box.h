// The single-line text box: holds a text and the keyboard focus; key handlers.
// A host program designs it and sets onKeyDown / onKeyPress after form.load(); the
// first visible text box holds the focus and takes the keys.
#pragma once

#include <functional>
#include <string>

#include "host/forms/control.h"

namespace host::forms {

class TextBox : public Control {
 public:
  TextBox(Form& form, const ControlDesign& d) : Control(form, d), text_(d.text) {}
  const std::string& text() const { return text_; }
  void setText(const std::string& t);
  bool canFocus() const override { return visible(); }
  void paint(gdi::HDC dc) override;
  std::function<void(int& keyCode, int shift)> onKeyDown;
  std::function<void(int& keyAscii)> onKeyPress;

 private:
  std::string text_;
};

}  // namespace host::forms
