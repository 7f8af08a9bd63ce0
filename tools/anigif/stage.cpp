#include "tools/anigif/stage.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "host/props/variant_array.h"
#include "tools/anigif/source.h"

namespace anigif_tool {

std::string LoadBytes(anigif::ucAniGIF& gif, const std::vector<uint8_t>& bytes) {
  const auto array = host::props::VariantArray::View(bytes.data(), 1, {{0, uint32_t(bytes.size())}});
  return gif.LoadAnimatedGIF_Array(array) ? "" : "damaged GIF: no frame could be decoded";
}

std::string Load(anigif::ucAniGIF& gif, host::loop::MessageLoop& loop, const std::string& source) {
  // A file goes through the component's own file source, which holds its bytes once;
  // only when it fails are they read again, for the words.
  struct stat st {};
  if (source != "-" && !IsAddress(source) && ::stat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      gif.LoadAnimatedGIF_File(source))
    return "";
  std::vector<uint8_t> bytes;
  if (std::string why = ReadSource(source, loop, bytes); !why.empty()) return why;
  return LoadBytes(gif, bytes);
}

Stage::Stage() : display_(16, 16), loop_(clock_) {
  // The tool reads the form's back buffer: a picture of what it presented would be one
  // more copy of every pixel.
  display_.keepNoPicture();
  anigif::ucAniGIF::Register();
  host::forms::FormDesign design;
  design.name = "anigif";
  design.backColor = 0x000000;
  host::forms::ControlDesign control;
  control.kind = host::forms::ControlKind::User;
  control.userType = "ucAniGIF";
  control.name = kControlName;
  control.width = control.height = 16 * 15;
  design.controls.push_back(control);
  form_ = std::make_unique<host::forms::Form>(design, display_, loop_);
  form_->load();
  gif_ = &host::forms::UserControlInstance<anigif::ucAniGIF>(*form_, kControlName);
  // Every frame decoded during the load: the tool steps through them at once.
  gif_->DelayAnimation(0);
}

Stage::~Stage() = default;

void Stage::fit(int widthPx, int heightPx) {
  host::forms::Control& site = *form_->control(kControlName);
  const int32_t twips = int32_t(std::lround(form_->twipsPerPixel()));
  site.move(0, 0, widthPx * twips, heightPx * twips);
  const host::gdi::Rect r = site.pixelRect();
  width_ = std::max(r.right - r.left, 1);
  height_ = std::max(r.bottom - r.top, 1);
  display_.resize(width_, height_);
  form_->processPendingMessages();
}

void Stage::readRow(int y, uint32_t* out) const {
  const host::gdi::BitmapView& b = form_->backBuffer();
  const int w = y < b.height ? std::min(width_, b.width) : 0;
  const auto* row = w > 0 ? reinterpret_cast<const uint32_t*>(b.row(y)) : nullptr;
  for (int x = 0; x < w; ++x) out[x] = row[x] & 0x00FFFFFF;
  std::fill(out + w, out + width_, 0u);
}

}  // namespace anigif_tool
