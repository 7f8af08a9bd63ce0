// The frame decoder: every frame becomes a band of palette indices in one 8-bit strip,
// decoded straight into it (DecodeFrameImage). The strip's own colour table is the index
// palette (entry i = red 0, green 0, blue i); real colours are applied later by swapping
// the strip's table.
#include <algorithm>
#include <cstring>
#include <limits>

#include "anigif/core/internals.h"
#include "anigif/decode/frame_image.h"

namespace anigif {

using namespace host::gdi;

namespace {

std::array<RGBQUAD, 256> IndexPaletteQuads() {
  std::array<RGBQUAD, 256> p{};
  for (uint32_t i = 0; i < 256; ++i) p[i] = i;  // blue i, green 0, red 0
  return p;
}

}  // namespace

// A frame whose data breaks off part-way still gives the rows decoded before the fault.
std::unique_ptr<host::picture::Picture> ucAniGIF::PictureFromBytes(const Array1<uint8_t>& buffer, int32_t n) {
  if (buffer.empty() || n <= 0 || n > buffer.count()) return nullptr;
  std::vector<uint8_t> bytes(buffer.data(), buffer.data() + n);
  return host::picture::LoadPicture(std::move(bytes), 96, host::picture::Damaged::KeepDecodedRows);
}

bool ucAniGIF::CreateCanvas(bool withMask) {
  BitmapInfoHeader h;
  h.biWidth = screenWidth;
  h.biHeight = screenHeight;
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
        const RGBQUAD blackWhite[2] = {0x000000, 0xFFFFFF};
        void* maskBits = nullptr;
        canvas.hMaskBitmap = CreateDIBSection(screen, h, blackWhite, 2, &maskBits);
        canvas.maskBits = static_cast<uint8_t*>(maskBits);
        ok = canvas.hMaskBitmap != nullptr;
        // The canvas starts transparent: a new image is black already, the mask is not
        // white yet.
        if (ok) std::memset(canvas.maskBits, 0xFF, size_t(screenHeight) * size_t(DibRowBytes(1, screenWidth)));
      }
      canvasDrawn = {};
      canvasFrame_ = 0;
    }
  }
  ReleaseDC(nullptr, screen);
  return ok;
}

bool ucAniGIF::DecodeFrame(int32_t i) {
  GifFrame& f = frames(i);
  f.offset = i == 1 ? 0 : frames(i - 1).offset + frames(i - 1).width;
  if (f.width == 0 || f.height == 0) return true;  // nothing to decode
  BitmapView strip;
  if (!ViewBitmap(frameStrip.hBitmap, &strip)) return false;
  const std::ptrdiff_t stride = std::ptrdiff_t(strip.stride);
  const FrameDestination band{strip.row(0) + f.offset, strip.topDown ? stride : -stride, strip.height};
  const FrameRows decoded = DecodeFrameImage(gifBytes.raw(), imageSpans(i), band);
  if (!decoded.decodable) return false;
  // Only the rows decoded before a fault are the frame's; below them the picture shown
  // before stays, as it does around any frame smaller than the screen.
  f.height = std::min(f.height, decoded.rows);
  return true;
}

bool ucAniGIF::DecodeFrames(bool first) {
  try {
    const int32_t n = StoredFrames();
    if (!first) {
      if (n > 1) {
        const auto quads = IndexPaletteQuads();
        SetDIBColorTable(frameStrip.hdc, 0, 256, quads.data());
      }
      colorTableCount = -1;
      // A frame the loader can make nothing of leaves the animation; the others keep
      // their bands.
      std::vector<int32_t> undecodable;
      for (int32_t i = 2; i <= n; ++i)
        if (!DecodeFrame(i)) undecodable.push_back(i);
      for (auto it = undecodable.rbegin(); it != undecodable.rend(); ++it)
        frames.raw().erase(frames.raw().begin() + (*it - 1));
      FinishDecode();
      return true;
    }
    // Nothing to show, or more than a load may cost.
    if (screenWidth <= 0 || screenHeight <= 0 || int64_t(screenWidth) * screenHeight > canvasPixelBudget)
      return false;
    // Survey.
    int64_t W = 0;
    int32_t H = 0;
    bool anyTransparent = false, allDisposeToBackground = true, withMask = false;
    for (int32_t i = 1; i <= n; ++i) {
      const GifFrame& f = frames(i);
      W += f.width;
      H = std::max(H, f.height);
      anyTransparent = anyTransparent || f.transparentFlag == 1;
      allDisposeToBackground = allDisposeToBackground && f.disposal == 2;
      withMask = withMask || f.disposal == 2 || f.disposal == 3;
    }
    // Layout.
    const bool runMode = IsRunMode();
    if (!runMode || n == 1) {
      W = frames(1).width;
      H = frames(1).height;
      withMask = false;
    } else if (allDisposeToBackground) {
      withMask = false;
    } else {
      const GifFrame& f1 = frames(1);
      if (!withMask)
        withMask = f1.transparentFlag == 1 ||
                   (anyTransparent && (f1.width != screenWidth || f1.height != screenHeight));
      if (!CreateCanvas(withMask)) return false;
    }
    if (W > std::numeric_limits<int32_t>::max()) return false;
    // The strip.
    BitmapInfoHeader h;
    h.biWidth = std::max(int32_t(W), 1);  // frame 1 may be empty
    h.biHeight = std::max(H, 1);
    h.biBitCount = 8;
    h.biClrUsed = 256;
    const auto quads = IndexPaletteQuads();
    HDC screen = GetDC(nullptr);
    frameStrip.hdc = CreateCompatibleDC(screen);
    if (frameStrip.hdc) {
      void* bits = nullptr;
      frameStrip.hBitmap = CreateDIBSection(screen, h, quads.data(), 256, &bits);
      frameStrip.bits = static_cast<uint8_t*>(bits);
      if (!frameStrip.hBitmap) {
        DeleteDC(frameStrip.hdc);
        frameStrip.hdc = nullptr;
      }
    }
    ReleaseDC(nullptr, screen);
    if (!frameStrip.hdc || !frameStrip.hBitmap) return false;
    frameStrip.hOldBitmap = SelectObject(frameStrip.hdc, frameStrip.hBitmap);
    if (anyTransparent || withMask) maskColorTable.assign(256, 0);
    colorTableCount = -1;
    if (!DecodeFrame(1)) return false;  // nothing to show: the load fails
    currentFrame = 1;
    if (runMode) {
      OnResize();
      if (delayAnimation == 0) {
        DecodeFrames(false);
      } else if (n == 1) {
        FinishDecode();
      } else {
        MirrorFrames(0, true, false);
        mirrorStyle |= 0x20;  // frame 1 is mirrored already
        if (!SetAnimationTimer(true, true)) FinishDecode();
      }
    } else {
      const int32_t saved = stretchMode;
      stretchMode = 4;
      OnResize();
      stretchMode = saved;
      FinishDecode();
    }
    return true;
  } catch (...) {
    return false;
  }
}

void ucAniGIF::FinishDecode() {
  powersOfTwo.clear();
  imageSpans.erase();
  const bool runMode = IsRunMode();
  MirrorFrames(0, !runMode, false);
  if (!runMode) return;
  gifBytes.erase();
  if ((delayAnimation & 2) == 0) {
    ReloadLoops();
    SetAnimationTimer(true, false);
  } else {
    RaiseFrameChanged(1, false);
  }
}

}  // namespace anigif
