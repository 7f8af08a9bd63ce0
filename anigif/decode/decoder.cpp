// The frame decoder: every frame becomes a band of palette indices in one 8-bit strip,
// decoded straight into it (DecodeImageIndices). The strip's own colour table is the index
// palette (entry i = red 0, green 0, blue i); real colours are applied later by swapping
// the strip's table.
#include <algorithm>
#include <cstring>
#include <limits>

#include "anigif/core/internals.h"
#include "anigif/decode/image_decoder.h"

namespace anigif {

using namespace host::gdi;

namespace {

std::array<RGBQUAD, 256> IndexPaletteQuads() {
  std::array<RGBQUAD, 256> p{};
  for (uint32_t i = 0; i < 256; ++i) p[i] = i;  // blue i, green 0, red 0
  return p;
}

}  // namespace

// GIF bytes (the export's) as a picture; data that breaks off part-way still gives the
// rows decoded before the fault.
std::unique_ptr<host::picture::Picture> ucAniGIF::PictureFromBytes(const Array1<uint8_t>& buffer, int32_t n) {
  if (buffer.empty() || n <= 0 || n > buffer.count()) return nullptr;
  std::vector<uint8_t> bytes(buffer.data(), buffer.data() + n);
  return host::picture::LoadPicture(std::move(bytes), 96, host::picture::Damaged::KeepDecodedRows);
}

bool ucAniGIF::CreateCanvas(bool withMask) {
  canvasDrawn = {};
  canvasFrame_ = 0;
  return CreateCanvasBitmaps(canvas, screenWidth, screenHeight, withMask);
}

bool ucAniGIF::DecodeFrame(int32_t i) {
  GifFrame& f = frames(i);
  f.offset = i == 1 ? 0 : frames(i - 1).offset + frames(i - 1).width;
  if (f.width == 0 || f.height == 0) return true;  // nothing to decode
  BitmapView strip;
  if (!ViewBitmap(frameStrip.hBitmap, &strip)) return false;
  const std::ptrdiff_t stride = std::ptrdiff_t(strip.stride);
  const int32_t rows = DecodeImageIndices(gifBytes.raw(), imageSpans(i),
                                          {strip.row(0) + f.offset, strip.topDown ? stride : -stride, strip.height});
  if (rows == 0) return false;
  // Only the rows decoded before a fault are the frame's; below them the picture shown
  // before stays, as it does around any frame smaller than the screen.
  f.height = std::min(f.height, rows);
  return true;
}

bool ucAniGIF::DecodeFrames(bool first) {
  try {
    const int32_t n = StoredFrames();
    if (!first) {
      if (store_) {
        // Frames are decoded as they are shown; one that fails leaves when it is reached.
        FinishDecode();
        return true;
      }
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
    bool anyTransparent = false;
    for (int32_t i = 1; i <= n; ++i) {
      const GifFrame& f = frames(i);
      W += f.width;
      H = std::max(H, f.height);
      anyTransparent = anyTransparent || f.transparentFlag == 1;
    }
    // Layout.
    const bool runMode = IsRunMode();
    CanvasChoice choice;
    if (!runMode || n == 1) {
      W = frames(1).width;
      H = frames(1).height;
    } else {
      choice = ChooseCanvas(frames, n, screenWidth, screenHeight);
      if (choice.canvas && !CreateCanvas(choice.mask)) return false;
    }
    const bool withMask = choice.mask;
    if (anyTransparent || withMask) maskColorTable.assign(256, 0);
    colorTableCount = -1;
    // Every frame side by side in the strip when that fits the budget; otherwise a few
    // slots as wide as the widest frame, filled as frames are shown.
    if (runMode && n > 1 && int64_t((W + 3) & ~int64_t(3)) * H > frameStripBudget) {
      int32_t widest = 1;
      for (int32_t i = 1; i <= n; ++i) widest = std::max(widest, frames(i).width);
      if (!CreateFrameStore(widest, std::max(H, 1))) return false;
      if (!EnsureDecoded(1)) return false;  // nothing to show: the load fails
      return ShowFirstFrame(runMode, n);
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
    if (!DecodeFrame(1)) return false;  // nothing to show: the load fails
    return ShowFirstFrame(runMode, n);
  } catch (...) {
    return false;
  }
}

// Frame 1 is decoded: it goes on show, and the others follow now, after the delayed
// decode's timer, or as they are shown.
bool ucAniGIF::ShowFirstFrame(bool runMode, int32_t n) {
  currentFrame = 1;
  if (runMode) {
    OnResize();
    if (delayAnimation == 0) {
      DecodeFrames(false);
    } else if (n == 1) {
      FinishDecode();
    } else {
      MirrorFrames(0, true, false);
      firstFrameMirrored_ = true;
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
    const Watch alive = Watched();
    if (!RaiseFrameChanged(1, false) || !alive) return;
  }
  DecodeNextAhead();
}

}  // namespace anigif
