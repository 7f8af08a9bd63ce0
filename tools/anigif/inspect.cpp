#include "tools/anigif/inspect.h"

#include <algorithm>
#include <cstring>

#include "anigif/core/internals.h"

namespace anigif_tool {

using anigif::Inside;

DisposedArea::DisposedArea(anigif::ucAniGIF& gif, int32_t k) : gif_(gif) {
  Inside in(gif);
  // Frame 1 starts from a cleared canvas whichever way it is painted.
  if (k <= 1 || k > gif.FrameCount() || !in.canvas.hBitmap) return;
  const anigif::GifFrame& f = in.frames(k);
  if (f.disposal != 2 || f.width <= 0 || f.height <= 0) return;
  const int64_t H = in.screenHeight;
  const int64_t top = std::clamp<int64_t>(f.top, 0, H), bottom = std::clamp<int64_t>(int64_t(f.top) + f.height, 0, H);
  if (bottom <= top) return;
  // Canvas rows are stored bottom-up: image rows top .. bottom - 1 are the DIB rows
  // H - bottom .. H - 1 - top. Whole rows are kept; the frame's columns lie within.
  firstRow_ = int32_t(H - bottom);
  rows_ = int32_t(bottom - top);
  const size_t imageRow = size_t(anigif::DibRowBytes(24, in.screenWidth));
  const uint8_t* image = in.canvas.bits + size_t(firstRow_) * imageRow;
  image_.assign(image, image + size_t(rows_) * imageRow);
  if (in.canvas.maskBits) {
    const size_t maskRow = size_t(anigif::DibRowBytes(1, in.screenWidth));
    const uint8_t* mask = in.canvas.maskBits + size_t(firstRow_) * maskRow;
    mask_.assign(mask, mask + size_t(rows_) * maskRow);
  }
}

void DisposedArea::restore() {
  if (rows_ == 0) return;
  Inside in(gif_);
  const size_t imageRow = size_t(anigif::DibRowBytes(24, in.screenWidth));
  std::memcpy(in.canvas.bits + size_t(firstRow_) * imageRow, image_.data(), image_.size());
  if (!mask_.empty() && in.canvas.maskBits) {
    const size_t maskRow = size_t(anigif::DibRowBytes(1, in.screenWidth));
    std::memcpy(in.canvas.maskBits + size_t(firstRow_) * maskRow, mask_.data(), mask_.size());
  }
}

}  // namespace anigif_tool
