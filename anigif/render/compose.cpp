// The compositor: the canvas holds the logical screen after the frames shown so far,
// following the disposal rules, with a 1-bit mask (white = transparent). Where the mask
// is transparent the image is black, so that the canvas can be drawn with AND (mask)
// then OR (image).
#include <algorithm>
#include <cstring>

#include "anigif/core/internals.h"

namespace anigif {

using namespace host::gdi;

void ucAniGIF::ComposeFrame(int32_t frameIndex, bool afterDisplay, std::vector<uint8_t>& savedMask,
                            std::vector<uint8_t>& savedImage) {
  const GifFrame& f = frames(frameIndex);
  const int32_t H = screenHeight;
  const size_t imageRow = size_t(DibRowBytes(24, screenWidth));
  const size_t maskRow = size_t(DibRowBytes(1, screenWidth));
  // Image row y (from the top) is DIB row H - 1 - y.
  auto imageAt = [&](int32_t y) { return canvas.bits + size_t(H - 1 - y) * imageRow; };
  auto maskAt = [&](int32_t y) { return canvas.maskBits + size_t(H - 1 - y) * maskRow; };
  // Mask bytes that hold the frame's columns.
  const size_t maskFirst = size_t(f.left) / 8;
  const size_t maskBytes = f.width > 0 ? size_t(f.left + f.width - 1) / 8 - maskFirst + 1 : 0;
  const size_t frameBytes = size_t(3) * size_t(f.width);

  if (!afterDisplay) {
    if (frameIndex == 1) {
      // Back to transparent black, where anything was drawn since the last time: an
      // opaque frame 1 over the whole screen leaves nothing to clear.
      const Rect& d = canvasDrawn;
      const bool coversAll = f.transparentFlag == 0 && f.left <= 0 && f.top <= 0 && f.left + f.width >= screenWidth &&
                             f.top + f.height >= screenHeight;
      if (!coversAll && d.right > d.left)
        for (int32_t y = d.top; y < d.bottom; ++y) {
          std::memset(imageAt(y) + 3 * size_t(d.left), 0, 3 * size_t(d.right - d.left));
          if (canvas.hMaskBitmap)
            std::memset(maskAt(y) + size_t(d.left) / 8, 0xFF, size_t(d.right - 1) / 8 - size_t(d.left) / 8 + 1);
        }
      canvasDrawn = {};
    }
    if (f.width > 0 && f.height > 0) {
      // The frame is drawn into the canvas right after this.
      Rect& d = canvasDrawn;
      const Rect r{std::max(f.left, 0), std::max(f.top, 0), std::min(f.left + f.width, screenWidth),
                   std::min(f.top + f.height, screenHeight)};
      if (d.right <= d.left) d = r;
      else d = {std::min(d.left, r.left), std::min(d.top, r.top), std::max(d.right, r.right), std::max(d.bottom, r.bottom)};
    }
    // An empty frame (no width or no height) has nothing to save, and may lie anywhere.
    if (f.disposal == 3 && f.width > 0 && f.height > 0) {
      savedImage.assign(size_t(f.height) * frameBytes, 0);
      if (canvas.hMaskBitmap) savedMask.assign(size_t(f.height) * maskBytes, 0);
      for (int32_t k = 0; k < f.height; ++k) {
        std::memcpy(savedImage.data() + size_t(k) * frameBytes, imageAt(f.top + k) + 3 * size_t(f.left), frameBytes);
        if (canvas.hMaskBitmap)
          std::memcpy(savedMask.data() + size_t(k) * maskBytes, maskAt(f.top + k) + maskFirst, maskBytes);
      }
    }
    if (canvas.hMaskBitmap) {
      // Opaque pixels of the frame make the mask opaque; with a transparent index, its
      // pixels (white in the swapped-in table) leave the mask as it was.
      SelectObject(canvas.hdc, canvas.hMaskBitmap);
      if (f.transparentFlag == 1) {
        maskColorTable[f.transparentIndex] = 0x00FFFFFF;
        LoadColorTable(maskColorTable.data());
        maskColorTable[f.transparentIndex] = 0;
        BitBlt(canvas.hdc, f.left, f.top, f.width, f.height, frameStrip.hdc, f.offset, 0, SRCAND);
      } else {
        LoadColorTable(maskColorTable.data());
        BitBlt(canvas.hdc, f.left, f.top, f.width, f.height, frameStrip.hdc, f.offset, 0, SRCCOPY);
      }
      SelectObject(canvas.hdc, canvas.hBitmap);
      colorTableCount = -1;
    }
    return;
  }

  if (f.disposal == 2) {
    const Rect r{f.left, f.top, f.left + f.width, f.top + f.height};
    FillRect(canvas.hdc, &r, GetStockBrush(BLACK_BRUSH));
    if (canvas.hMaskBitmap) {
      SelectObject(canvas.hdc, canvas.hMaskBitmap);
      FillRect(canvas.hdc, &r, GetStockBrush(WHITE_BRUSH));
      SelectObject(canvas.hdc, canvas.hBitmap);
    }
  } else if (f.disposal == 3 && f.width > 0 && f.height > 0 && savedImage.size() == size_t(f.height) * frameBytes) {
    for (int32_t k = 0; k < f.height; ++k) {
      std::memcpy(imageAt(f.top + k) + 3 * size_t(f.left), savedImage.data() + size_t(k) * frameBytes, frameBytes);
      if (canvas.hMaskBitmap && savedMask.size() == size_t(f.height) * maskBytes)
        std::memcpy(maskAt(f.top + k) + maskFirst, savedMask.data() + size_t(k) * maskBytes, maskBytes);
    }
  }
}

}  // namespace anigif
