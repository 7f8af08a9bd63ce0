#include "host/forms/image.h"

#include <cmath>

#include "host/forms/form.h"

namespace host::forms {

Image::Image(Form& form, const ControlDesign& d) : Control(form, d) {
  if (!d.picture.empty()) picture_ = picture::LoadPicture(d.picture, form.display().dpi());
  // An image without a frame shows its picture at its natural size.
  if (picture_) {
    const float tpp = form.twipsPerPixel();
    move(d.left, d.top, int32_t(std::lround(picture_->widthPx() * tpp)),
         int32_t(std::lround(picture_->heightPx() * tpp)));
  }
}

void Image::paint(gdi::HDC dc) {
  if (picture_) picture_->Draw(dc, 0, 0);
}

}  // namespace host::forms
