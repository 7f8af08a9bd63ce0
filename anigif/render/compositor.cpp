/*
 * Composes GIF frames onto a 24-bit bottom-up canvas, with a 1-bit mask when transparency can show
 * through, and blits frames from the index strip through colour tables with GDI. ChooseCanvas and
 * CreateCanvasBitmaps set the canvas up. For each frame, Prepare runs before it is drawn into the
 * canvas and Dispose after it was shown, and the saved buffers Prepare fills carry a
 * restore-to-previous area over to Dispose. The Compositor shares the drawn rectangle, the
 * maskTable and the loadedTable cache of which table the strip holds with its caller, so these
 * outlive one call.
 */
#include "anigif/render/compositor.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "host/error.h"

namespace anigif {

using namespace host::gdi;

// Adding 31 and masking to a multiple of 32 bits rounds up before the division into bytes: 24 bits
// x width 5 is 120, and 151 masked is 128, giving 16 bytes; 1 bit x width 10 is 41, masked to 32,
// giving 4 bytes.
int32_t DibRowBytes(uint8_t bitCount, int32_t width) {
  const int64_t sum = int64_t(bitCount) * width + 31;
  if (sum > std::numeric_limits<int32_t>::max() || sum < std::numeric_limits<int32_t>::min())
    throw host::Error(host::kErrOverflow, "ucAniGIF", "Overflow");
  return int32_t((sum & ~int64_t(31)) / 8);
}

// A single frame never needs a canvas. Disposal 2 or 3 uncovers earlier pixels, so either one
// forces a mask.
CanvasChoice ChooseCanvas(const Array1<GifFrame>& frames, int32_t count, int32_t screenWidth, int32_t screenHeight) {
  if (count <= 1) return {};
  bool anyTransparent = false, allDisposeToBackground = true, withMask = false;
  for (int32_t i = 1; i <= count; ++i) {
    const GifFrame& f = frames(i);
    anyTransparent = anyTransparent || f.transparentFlag == 1;
    allDisposeToBackground = allDisposeToBackground && f.disposal == 2;
    withMask = withMask || f.disposal == 2 || f.disposal == 3;
  }
  // Frames that each clear what they drew are drawn straight, one at a time.
  if (allDisposeToBackground) return {};
  const GifFrame& f1 = frames(1);
  // Without such disposals, a mask is still needed when frame 1 is transparent, or when a
  // transparent frame exists and frame 1 does not fill the screen, since both leave parts of the
  // canvas undrawn.
  if (!withMask) withMask = f1.transparentFlag == 1 || (anyTransparent && (f1.width != screenWidth || f1.height != screenHeight));
  return {true, withMask};
}

// Gives true only when every bitmap asked for was created. Handles made before a failure are left
// in the canvas.
bool CreateCanvasBitmaps(Canvas& canvas, int32_t width, int32_t height, bool withMask) {
  BitmapInfoHeader h;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = 24;
  HDC screen = GetDC(nullptr);
  bool ok = false;
  canvas.hdc = CreateCompatibleDC(screen);
  if (canvas.hdc) {
    void* bits = nullptr;
    canvas.hBitmap = CreateDIBSection(screen, h, nullptr, 0, &bits);
    if (canvas.hBitmap) {
      canvas.bits = static_cast<uint8_t*>(bits);
      canvas.hOldBitmap = SelectObject(canvas.hdc, canvas.hBitmap);
      ok = true;
      if (withMask) {
        h.biBitCount = 1;
        h.biClrUsed = h.biClrImportant = 2;
        // Index 0 is black and index 1 is white, so a set mask bit means a white, transparent
        // pixel.
        const RGBQUAD blackWhite[2] = {0x000000, 0xFFFFFF};
        void* maskBits = nullptr;
        canvas.hMaskBitmap = CreateDIBSection(screen, h, blackWhite, 2, &maskBits);
        canvas.maskBits = static_cast<uint8_t*>(maskBits);
        ok = canvas.hMaskBitmap != nullptr;
        // The canvas starts transparent: a new image is black already, the mask is not
        // white yet.
        if (ok) std::memset(canvas.maskBits, 0xFF, size_t(height) * size_t(DibRowBytes(1, width)));
      }
    }
  }
  ReleaseDC(nullptr, screen);
  return ok;
}

namespace {

// Where a frame lies in the canvas's memory. Image row y (from the top) is DIB row
// height - 1 - y.
struct FramePlace {
  // Mask spans are whole bytes. For left 5 and width 10, columns 5 to 14 lie in bytes 0 and 1,
  // giving maskFirst 0 and maskBytes 2, and neighbouring columns in those bytes are saved and put
  // back too.
  FramePlace(const Canvas& c, int32_t width, int32_t height, const GifFrame& f)
      : canvas(c), h(height), imageRow(size_t(DibRowBytes(24, width))), maskRow(size_t(DibRowBytes(1, width))),
        maskFirst(size_t(f.left) / 8), maskBytes(f.width > 0 ? size_t(f.left + f.width - 1) / 8 - maskFirst + 1 : 0),
        frameBytes(size_t(3) * size_t(f.width)) {}
  uint8_t* imageAt(int32_t y) const { return canvas.bits + size_t(h - 1 - y) * imageRow; }
  uint8_t* maskAt(int32_t y) const { return canvas.maskBits + size_t(h - 1 - y) * maskRow; }

  const Canvas& canvas;
  int32_t h;
  size_t imageRow, maskRow;
  size_t maskFirst, maskBytes;  // the mask bytes that hold the frame's columns
  size_t frameBytes;
};

}  // namespace

void Compositor::Prepare(int32_t frameIndex, const GifFrame& f, std::vector<uint8_t>& savedMask,
                         std::vector<uint8_t>& savedImage) {
  const FramePlace at(canvas, width, height, f);
  if (frameIndex == 1) {
    // Back to transparent black, where anything was drawn since the last time: an
    // opaque frame 1 over the whole screen leaves nothing to clear.
    const Rect& d = drawn;
    // A transparent frame 1 or one short of any edge would let the old canvas show through, so
    // only the opaque full-screen case skips the clear.
    const bool coversAll =
        f.transparentFlag == 0 && f.left <= 0 && f.top <= 0 && f.left + f.width >= width && f.top + f.height >= height;
    if (!coversAll && d.right > d.left)
      for (int32_t y = d.top; y < d.bottom; ++y) {
        std::memset(at.imageAt(y) + 3 * size_t(d.left), 0, 3 * size_t(d.right - d.left));
        if (canvas.hMaskBitmap)
          std::memset(at.maskAt(y) + size_t(d.left) / 8, 0xFF, size_t(d.right - 1) / 8 - size_t(d.left) / 8 + 1);
      }
    drawn = {};
  }
  if (f.width > 0 && f.height > 0) {
    // The frame is drawn into the canvas right after this.
    Rect& d = drawn;
    // The frame is clipped to the screen before it joins drawn. A frame at left -3 with width 10
    // on a screen 8 wide adds columns 0 to 7.
    const Rect r{std::max(f.left, 0), std::max(f.top, 0), std::min(f.left + f.width, width),
                 std::min(f.top + f.height, height)};
    if (d.right <= d.left) d = r;
    else d = {std::min(d.left, r.left), std::min(d.top, r.top), std::max(d.right, r.right), std::max(d.bottom, r.bottom)};
  }
  // An empty frame (no width or no height) has nothing to save, and may lie anywhere.
  if (f.disposal == 3 && f.width > 0 && f.height > 0) {
    // Rows are stored top first, 3 bytes per pixel, which is the layout Dispose copies back.
    savedImage.assign(size_t(f.height) * at.frameBytes, 0);
    if (canvas.hMaskBitmap) savedMask.assign(size_t(f.height) * at.maskBytes, 0);
    for (int32_t k = 0; k < f.height; ++k) {
      std::memcpy(savedImage.data() + size_t(k) * at.frameBytes, at.imageAt(f.top + k) + 3 * size_t(f.left), at.frameBytes);
      if (canvas.hMaskBitmap)
        std::memcpy(savedMask.data() + size_t(k) * at.maskBytes, at.maskAt(f.top + k) + at.maskFirst, at.maskBytes);
    }
  }
  if (canvas.hMaskBitmap) {
    // Opaque pixels of the frame make the mask opaque; with a transparent index, its
    // pixels (white in the swapped-in table) leave the mask as it was.
    SelectObject(canvas.hdc, canvas.hMaskBitmap);
    // maskTable is all black, so a SRCCOPY blit writes 0 (opaque) everywhere. With the transparent
    // index white, SRCAND keeps the old mask bit under transparent pixels and clears it elsewhere.
    // The entry goes back to 0 at once, so maskTable stays all black.
    if (f.transparentFlag == 1) {
      maskTable[f.transparentIndex] = 0x00FFFFFF;
      LoadColorTable(maskTable.data());
      maskTable[f.transparentIndex] = 0;
      BitBlt(canvas.hdc, f.left, f.top, f.width, f.height, strip, f.offset, 0, SRCAND);
    } else {
      LoadColorTable(maskTable.data());
      BitBlt(canvas.hdc, f.left, f.top, f.width, f.height, strip, f.offset, 0, SRCCOPY);
    }
    SelectObject(canvas.hdc, canvas.hBitmap);
    // The strip now holds the mask table, so the next Draw must load its own table again.
    loadedTable = -1;
  }
}

void Compositor::Dispose(const GifFrame& f, const std::vector<uint8_t>& savedMask, const std::vector<uint8_t>& savedImage) {
  // Black image under a white mask is the canvas's transparent state, and nothing saved is needed
  // for it.
  if (f.disposal == 2) {
    const Rect r{f.left, f.top, f.left + f.width, f.top + f.height};
    FillRect(canvas.hdc, &r, GetStockBrush(BLACK_BRUSH));
    if (canvas.hMaskBitmap) {
      SelectObject(canvas.hdc, canvas.hMaskBitmap);
      FillRect(canvas.hdc, &r, GetStockBrush(WHITE_BRUSH));
      SelectObject(canvas.hdc, canvas.hBitmap);
    }
    return;
  }
  const FramePlace at(canvas, width, height, f);
  // The size check skips the restore when Prepare saved nothing for this frame, for example when
  // the buffer was left from another frame.
  if (f.disposal == 3 && f.width > 0 && f.height > 0 && savedImage.size() == size_t(f.height) * at.frameBytes) {
    for (int32_t k = 0; k < f.height; ++k) {
      std::memcpy(at.imageAt(f.top + k) + 3 * size_t(f.left), savedImage.data() + size_t(k) * at.frameBytes, at.frameBytes);
      if (canvas.hMaskBitmap && savedMask.size() == size_t(f.height) * at.maskBytes)
        std::memcpy(at.maskAt(f.top + k) + at.maskFirst, savedMask.data() + size_t(k) * at.maskBytes, at.maskBytes);
    }
  }
}

void Compositor::Draw(HDC dc, const GifFrame& f, ColorTable& table, bool stretch, DrawRect rect) {
  // Each frame's indices sit in the strip at column offset, from row 0.
  const int32_t sx = f.offset, sw = f.width, sh = f.height;
  uint32_t rop;
  // Transparent frames take two passes. The AND with the mask clears the opaque pixels and keeps
  // dc under the transparent ones. The OR then adds the colours, with the transparent index loaded
  // as 0 so it adds nothing.
  if (f.transparentFlag == 1) {
    maskTable[f.transparentIndex] = 0x00FFFFFF;
    LoadColorTable(maskTable.data());
    maskTable[f.transparentIndex] = 0;
    if (stretch) StretchBlt(dc, rect.left, rect.top, rect.width, rect.height, strip, sx, 0, sw, sh, SRCAND);
    else BitBlt(dc, rect.left, rect.top, rect.width, rect.height, strip, sx, 0, SRCAND);
    rop = SRCPAINT;
    // Transparent pixels must add nothing in the OR pass.
    const uint32_t saved = table[f.transparentIndex];
    table[f.transparentIndex] = 0;
    LoadColorTable(table.data());
    table[f.transparentIndex] = saved;
    // The strip holds an altered table, so the cache is marked as unknown.
    loadedTable = -1;
  } else {
    rop = SRCCOPY;
    // An opaque frame reloads the strip only when it holds a different table.
    if (loadedTable != f.colorTable) {
      LoadColorTable(table.data());
      loadedTable = f.colorTable;
    }
  }
  if (stretch) StretchBlt(dc, rect.left, rect.top, rect.width, rect.height, strip, sx, 0, sw, sh, rop);
  else BitBlt(dc, rect.left, rect.top, rect.width, rect.height, strip, sx, 0, rop);
}

void Compositor::LoadColorTable(const uint32_t* entries) { SetDIBColorTable(strip, 0, 256, entries); }

}  // namespace anigif
