// Load pipeline and teardown: every source ends in LoadGifBytes; ReleaseAnimation
// empties the control before each load and when it ends.
#include <limits>

#include "anigif/core/state.h"
#include "anigif/render/compositor.h"
#include "anigif/decode/frame_store.h"
#include "host/error.h"
#include "host/props/property_store.h"

namespace anigif {

using namespace host::gdi;

int32_t ucAniGIF::State::LoadGifBytes() {
  ReleaseAnimation();
  screenWidth = screenHeight = loopCount = 0;
  scaleX = scaleY = 0.0f;
  int32_t result = 0;
  if (!gifBytes.empty()) {
    powersOfTwo.resize(9);
    for (size_t k = 0; k < 9; ++k) powersOfTwo[k] = uint32_t(1) << k;
    result = ParseGif();
    const Watch alive = Watched();  // the decoder and the load raise FrameChanged
    try {
      if (result != 0) {
        readPos = 0;  // from here on the field is the callback address
        const bool decoded = DecodeFrames(true);
        if (!alive) return decoded ? result : 0;
        if (!decoded) result = 0;
        else if (IsRunMode() && result == 1 && !RaiseFrameChanged(1, false)) return result;
      }
    } catch (...) {
      // An error raised by a handler or a host call does not reach the caller.
      if (!alive) return result;
    }
  }
  if (result == 0) {
    gifBytes.erase();
    ReleaseAnimation();
    Repaint();
  }
  return result;
}

void ucAniGIF::State::ReleaseAnimation() {
  // Each step runs whatever happened before it; nothing is reported.
  try { SetAnimationTimer(false, false); } catch (...) {}
  store_.reset();  // waits for a frame being decoded ahead
  frames.erase();
  playState = 0;
  currentFrame = 0;
  readPos = 0;
  ReleaseSelected(frameStrip.hdc, frameStrip.hBitmap, frameStrip.hOldBitmap);
  if (canvas.hMaskBitmap) {
    DeleteObject(canvas.hMaskBitmap);
    canvas.hMaskBitmap = nullptr;
  }
  ReleaseSelected(canvas.hdc, canvas.hBitmap, canvas.hOldBitmap);
  DropKeptFrames();
  if (keptDC_) DeleteDC(keptDC_);
  keptDC_ = nullptr;
  canvasFrame_ = shownFrame_ = 0;
  firstFrameMirrored_ = false;
  colorTables.clear();
  cachedColorTables.tables.clear();
  maskColorTable.clear();
  powersOfTwo.clear();
  imageSpans.erase();
  colorTableCount = 0;
  cachedColorTables.count = 0;
  FreeTimerCallback();
}

// Selects the bitmap that was there before back into the context, deletes the bitmap that
// comes out, then the context.
void ucAniGIF::State::ReleaseSelected(HDC& hdc, HBITMAP& hBitmap, HBITMAP& hOldBitmap) {
  if (hBitmap) {
    DeleteObject(SelectObject(hdc, hOldBitmap));
    hBitmap = hOldBitmap = nullptr;
  }
  if (hdc) {
    DeleteDC(hdc);
    hdc = nullptr;
  }
}

void ucAniGIF::State::CopyToGifBytes(const std::vector<uint8_t>& source, int32_t start) {
  if (gifBytes.empty()) return;
  const int32_t n = gifBytes.ubound();
  if (start < 0 || int64_t(start) + n > int64_t(source.size()))
    throw host::Error(host::kErrSubscript, "ucAniGIF", "Subscript out of range");
  std::copy_n(source.begin() + start, n, &gifBytes(1));
}

void ucAniGIF::State::AnimatedGIF(std::shared_ptr<const host::picture::Picture> aGif) {
  if (IsRunMode()) return;
  if (!aGif) {
    gifBytes.erase();
  } else {
    // The picture's own file bytes are the stream (our property store keeps a picture as
    // exactly those bytes, so no serialization header has to be cut off).
    const std::vector<uint8_t>& bytes = aGif->bytes();
    gifBytes.resize(int32_t(bytes.size()));
    CopyToGifBytes(bytes, 0);
  }
  const Watch alive = Watched();
  LoadGifBytes();
  if (alive) self.PropertyChanged("AnimatedGIF");
}

}  // namespace anigif
