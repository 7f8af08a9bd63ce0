// Painting: the frame on show drawn straight from the strip or through the canvas,
// fitted, stretched, mirrored or offset, over a transparent or filled background.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "anigif/core/state.h"
#include "anigif/render/compositor.h"
#include "anigif/render/geometry.h"
#include "host/forms/forms.h"

namespace anigif {

using namespace host::gdi;

void ucAniGIF::State::Repaint() {
  // Whatever the refresh paints shows the frame over the whole control.
  const ScopedValue<bool> own(ownRefresh_, true);
  self.Refresh();
}

COLORREF ucAniGIF::State::FillColor() const {
  const uint32_t color = self.UserControl::BackColor();
  return (color & 0x80000000u) ? GetSysColor(int(color & 0xFF)) : color;
}

void ucAniGIF::State::OnPaint() {
  HDC dc = self.hDC();
  if (!dc) return;
  PaintFrame(currentFrame, dc);
  if (!IsRunMode()) Rectangle(dc, 0, 0, Nearest(self.ScaleWidth()), Nearest(self.ScaleHeight()));
}

// The canvas drawn over the host's background colour in one pass instead of over a
// filled area: taken up where every pixel of the area comes from the canvas.
bool ucAniGIF::State::OnPaintOverColor(COLORREF formColor) {
  if (currentFrame == 0 || !canvas.hBitmap || !IsRunMode()) return false;
  HDC dc = self.hDC();
  BitmapView target;
  Point origin;
  Rect clip;
  if (!dc || !GetDCTarget(dc, &target, &origin, &clip)) return false;
  const int64_t left = int64_t(clip.left) - origin.x, top = int64_t(clip.top) - origin.y;
  const int64_t right = int64_t(clip.right) - origin.x, bottom = int64_t(clip.bottom) - origin.y;
  if (left >= right || top >= bottom) return false;
  const bool stretch = scaleX != 1.0f || scaleY != 1.0f;
  const DrawRect r = Reachable(offsetX, offsetY, Nearest(self.ScaleWidth()), Nearest(self.ScaleHeight()));
  // Unstretched, the canvas covers no more than its own size.
  const int64_t w = stretch ? r.width : std::min(r.width, screenWidth), h = stretch ? r.height : std::min(r.height, screenHeight);
  if (left < r.left || top < r.top || right > r.left + w || bottom > r.top + h) return false;
  COLORREF beneath = formColor;
  if (backStyle == 1 || windowed) {
    // The control's own fill lies between.
    const int64_t fillRight = Nearest(double(scaleX) * screenWidth), fillBottom = Nearest(double(scaleY) * screenHeight);
    if (left >= 0 && top >= 0 && right <= fillRight && bottom <= fillBottom) {
      beneath = FillColor();
    } else if (left < fillRight && top < fillBottom && right > 0 && bottom > 0) {
      return false;
    }
  }
  const ScopedValue<const COLORREF*> over(beneath_, &beneath);
  PaintFrame(currentFrame, dc);
  return true;
}

// The canvas holds colours, not indices: pixels kept from earlier frames would go on
// showing the old colours. The canvas is rebuilt on the next paint instead, and the
// composited frames kept are let go.
void ucAniGIF::State::ColorsChanged() {
  colorTableCount = -1;  // the strip's colour table no longer matches any stored table
  canvasStale_ = true;
  DropKeptFrames();
}

bool ucAniGIF::State::PaintFrame(int32_t frameIndex, HDC hdc) {
  if (frameIndex == 0) return false;
  const bool stretch = scaleX != 1.0f || scaleY != 1.0f;
  const bool rebuild = canvasStale_;
  canvasStale_ = false;
  if (!canvas.hBitmap) {
    if (!EnsureDecoded(frameIndex)) return true;  // a frame without pixels draws nothing
    const GifFrame& f = frames(frameIndex);
    BlitFrame(frameIndex, hdc, stretch,
              Reachable(Nearest(double(scaleX) * (double(offsetX) + f.left)), Nearest(double(scaleY) * (double(offsetY) + f.top)),
                        Nearest(double(scaleX) * f.width), Nearest(double(scaleY) * f.height)));
    return true;
  }
  const DrawRect whole = Reachable(offsetX, offsetY, Nearest(self.ScaleWidth()), Nearest(self.ScaleHeight()));
  std::vector<uint8_t> savedMask, savedImage;
  if (rebuild) {
    // Frames 1 .. frameIndex - 1 composed again in order leave the canvas as the frame
    // on show found it, now in the current colours.
    DropKeptFrames();
    for (int32_t i = 1; i < frameIndex; ++i) {
      if (!EnsureDecoded(i)) continue;
      const GifFrame& e = frames(i);
      ComposeFrame(i, false, savedMask, savedImage);
      BlitFrame(i, canvas.hdc, false, {e.left, e.top, e.width, e.height});
      KeepFrame(i);
      if (e.disposal > 1) ComposeFrame(i, true, savedMask, savedImage);
    }
    canvasFrame_ = frameIndex - 1;
  } else if (Kept(frameIndex)) {
    // Composed before: drawn from its copy, and the canvas stays where it is.
    drawKept_ = frameIndex;
    BlitFrame(-frameIndex, hdc, stretch, whole);
    drawKept_ = 0;
    // A canvas left by this frame is cleared under it again, as a paint that composes
    // would: clearing twice leaves what clearing once does.
    if (canvasFrame_ == frameIndex && frames(frameIndex).disposal == 2)
      ComposeFrame(frameIndex, true, savedMask, savedImage);
    NoteShown(frameIndex);
    return true;
  }
  // Decoded last: the decodes of the frames before it may have taken its slot. A frame
  // without pixels leaves the canvas as it is.
  if (!EnsureDecoded(frameIndex)) {
    BlitFrame(-frameIndex, hdc, stretch, whole);
    NoteShown(frameIndex);
    return true;
  }
  const GifFrame f = frames(frameIndex);
  // The frame is drawn over what the frame before it left, when that is known.
  if (frameIndex > 1 && canvasFrame_ != frameIndex - 1 && canvasFrame_ != frameIndex) RestoreCanvas(frameIndex - 1);
  const bool inOrder = frameIndex == 1 || canvasFrame_ == frameIndex - 1;
  ComposeFrame(frameIndex, false, savedMask, savedImage);
  BlitFrame(frameIndex, canvas.hdc, false, {f.left, f.top, f.width, f.height});
  if (inOrder) KeepFrame(frameIndex);
  BlitFrame(-frameIndex, hdc, stretch, whole);
  if (f.disposal > 1) ComposeFrame(frameIndex, true, savedMask, savedImage);
  canvasFrame_ = inOrder || canvasFrame_ == frameIndex ? frameIndex : 0;
  NoteShown(frameIndex);
  return true;
}

void ucAniGIF::State::BlitFrame(int32_t frameRef, HDC hdc, bool stretch, DrawRect rect) {
  if (rect.height < 1 || rect.width < 1) return;
  const GifFrame& f = frames(frameRef < 0 ? -frameRef : frameRef);
  int oldMode = 0;
  Point oldOrigin{};
  if (stretch) {
    oldMode = SetStretchBltMode(hdc, sharpScaling_ ? COLORONCOLOR : HALFTONE);
    SetBrushOrgEx(hdc, 0, 0, &oldOrigin);
  }
  if ((backStyle == 1 || windowed) && hdc != canvas.hdc && !beneath_) {
    const Rect fill{0, 0, Nearest(double(scaleX) * screenWidth), Nearest(double(scaleY) * screenHeight)};
    HBRUSH brush = CreateSolidBrush(FillColor());
    FillRect(hdc, &fill, brush);
    DeleteObject(brush);
  }
  if (frameRef < 0) {
    // The canvas through its mask in one pass: (D AND mask) OR image.
    HDC source = canvas.hdc;
    HBITMAP mask = canvas.hMaskBitmap;
    if (drawKept_) {
      const KeptFrame& k = kept_[size_t(drawKept_) - 1];
      SelectObject(keptDC_, k.image);
      source = keptDC_;
      mask = k.mask;
    }
    const int32_t sw = stretch ? screenWidth : rect.width, sh = stretch ? screenHeight : rect.height;
    if (beneath_) MaskedStretchBltOnColor(hdc, rect.left, rect.top, rect.width, rect.height, source, 0, 0, sw, sh, mask, *beneath_);
    else MaskedStretchBlt(hdc, rect.left, rect.top, rect.width, rect.height, source, 0, 0, sw, sh, mask);
  } else {
    Compositing().Draw(hdc, f, colorTables[size_t(f.colorTable)], stretch, rect);
  }
  if (stretch) {
    SetStretchBltMode(hdc, oldMode);
    SetBrushOrgEx(hdc, oldOrigin.x, oldOrigin.y, nullptr);
  }
}

}  // namespace anigif
