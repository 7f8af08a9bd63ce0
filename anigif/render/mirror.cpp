// Mirroring: the frames' bands, their places and the canvas flipped in place.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "anigif/core/state.h"
#include "anigif/render/compositor.h"
#include "anigif/decode/frame_store.h"
#include "anigif/render/geometry.h"

namespace anigif {

using namespace host::gdi;

namespace {


// Rows of a bottom-up DIB, counted from the top.
struct Rows {
  uint8_t* bits;
  int32_t stride;
  int32_t height;
  uint8_t* operator[](int32_t y) const { return bits + size_t(height - 1 - y) * size_t(stride); }
};

// Flips the block of columns x .. x + w - 1 and rows 0 .. h - 1 in place: left to right
// when d has the bit of value 1, top to bottom when it has the bit of value 2.
void FlipBlock(const Rows& rows, int bytesPerPixel, int32_t x, int32_t w, int32_t h, int32_t d) {
  const size_t at = size_t(x) * size_t(bytesPerPixel), n = size_t(w) * size_t(bytesPerPixel);
  if (d & 1)
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = rows[y] + at;
      if (bytesPerPixel == 1) {
        std::reverse(row, row + n);
        continue;
      }
      for (int32_t i = 0, j = w - 1; i < j; ++i, --j)
        std::swap_ranges(row + size_t(i) * size_t(bytesPerPixel), row + size_t(i + 1) * size_t(bytesPerPixel),
                         row + size_t(j) * size_t(bytesPerPixel));
    }
  if (d & 2)
    for (int32_t y = 0; y < h / 2; ++y) std::swap_ranges(rows[y] + at, rows[y] + at + n, rows[h - 1 - y] + at);
}

uint8_t ReversedBits(uint8_t b) {
  b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Flips a 1-bit bitmap of width w (leftmost pixel in the top bit) in place.
void FlipMask(const Rows& rows, int32_t w, int32_t d) {
  const int32_t n = (w + 7) / 8, unused = 8 * n - w;  // low bits of each row's last byte
  std::vector<uint8_t> copy(size_t(n) + 1);
  if (d & 1)
    for (int32_t y = 0; y < rows.height; ++y) {
      uint8_t* row = rows[y];
      // Read backwards, the bits start with the unused ones: shift those out.
      for (int32_t i = 0; i < n; ++i) copy[size_t(i)] = ReversedBits(row[n - 1 - i]);
      for (int32_t i = 0; i < n; ++i)
        row[i] = uint8_t((uint32_t(copy[size_t(i)]) << 8 | copy[size_t(i) + 1]) << unused >> 8);
    }
  if (d & 2) FlipBlock(rows, 1, 0, n, rows.height, 2);
}

}  // namespace

// The bands are flipped in the strip's own memory, each in place: a blit of the strip
// onto itself would read a copy of every row the band spans.
void ucAniGIF::State::FlipBand(int32_t i, int32_t d) {
  if ((d & 3) == 0) return;
  BitmapInfoHeader strip;
  GetDIBits(frameStrip.hdc, frameStrip.hBitmap, 0, 0, nullptr, &strip, 0);
  const GifFrame& f = frames(i);
  FlipBlock({frameStrip.bits, DibRowBytes(8, strip.biWidth), strip.biHeight}, 1, f.offset, f.width, f.height, d);
}

void ucAniGIF::State::MirrorFrames(int32_t otherStyle, bool firstOnly, bool includeCanvas) {
  const int32_t first = firstFrameMirrored_ ? 2 : 1;
  firstFrameMirrored_ = false;
  const int32_t d = otherStyle ^ mirrorStyle;
  if ((d & 3) == 0) return;
  if (includeCanvas) SettleCanvas(currentFrame);
  DropKeptFrames();
  const int32_t last = firstOnly ? 1 : StoredFrames();
  for (int32_t i = first; i <= last; ++i) {
    GifFrame& f = frames(i);
    // A frame not decoded yet is flipped as it is decoded.
    if (store_) store_->mirror[size_t(i) - 1] ^= uint8_t(d & 3);
    if (!store_ || store_->Resident(i)) FlipBand(i, d);
    if (d & 1) f.left = screenWidth - (f.left + f.width);
    if (d & 2) f.top = screenHeight - (f.top + f.height);
  }
  if (includeCanvas && canvas.hBitmap) {
    FlipBlock({canvas.bits, DibRowBytes(24, screenWidth), screenHeight}, 3, 0, screenWidth, screenHeight, d);
    if (canvas.hMaskBitmap) FlipMask({canvas.maskBits, DibRowBytes(1, screenWidth), screenHeight}, screenWidth, d);
    Rect& r = canvasDrawn;
    if (r.right > r.left) {
      if (d & 1) r = {screenWidth - r.right, r.top, screenWidth - r.left, r.bottom};
      if (d & 2) r = {r.left, screenHeight - r.bottom, r.right, screenHeight - r.top};
    }
  }
}

}  // namespace anigif
