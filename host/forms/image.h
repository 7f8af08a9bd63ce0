// The picture control without a frame: shows its picture at its natural size.
// A host program gives it its picture as file bytes in ControlDesign::picture and
// reads mouse movement through onMouseMove (twips relative to the image).
#pragma once

#include <functional>
#include <memory>

#include "host/forms/control.h"
#include "host/picture/picture.h"

namespace host::forms {

class Image : public Control {
 public:
  Image(Form& form, const ControlDesign& d);
  const picture::Picture* picture() const { return picture_.get(); }
  void paint(gdi::HDC dc) override;

 private:
  std::shared_ptr<picture::Picture> picture_;
};

}  // namespace host::forms
