// Painting: the frame on show drawn straight from the strip or through the canvas,
// fitted, stretched, mirrored or offset, over a transparent or filled background.
#include <algorithm>
#include <cmath>

#include "anigif/core/internals.h"
#include "host/forms/forms.h"

namespace anigif {

using namespace host::gdi;

namespace {

// Nearest integer, halves to even, held within 32 bits (NaN gives 0).
int32_t Nearest(double v) {
  if (std::isnan(v)) return 0;
  return int32_t(std::clamp(std::nearbyint(v), double(INT32_MIN), double(INT32_MAX)));
}

// A draw rectangle whose far edges 32-bit arithmetic can still reach: a rectangle
// pushed beyond them by an offset is off every surface, and stays off where it is held.
DrawRect Reachable(int32_t left, int32_t top, int32_t width, int32_t height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  return {std::min(left, INT32_MAX - width), std::min(top, INT32_MAX - height), width, height};
}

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

void ucAniGIF::Repaint() { Refresh(); }

// All 256 entries go in, not only the table's own: an index past the table must find
// black there, not whatever colour an earlier table left at that entry.
void ucAniGIF::LoadColorTable(const uint32_t* entries) { SetDIBColorTable(frameStrip.hdc, 0, 256, entries); }

void ucAniGIF::OnPaint() {
  HDC dc = hDC();
  if (!dc) return;
  PaintFrame(currentFrame, dc);
  if (!IsRunMode()) Rectangle(dc, 0, 0, Nearest(ScaleWidth()), Nearest(ScaleHeight()));
}

// The canvas holds colours, not indices: pixels kept from earlier frames would go on
// showing the old colours. The canvas is rebuilt on the next paint instead. Anything
// that keeps composited pixels (a cache of composited frames) is stale on this call too.
void ucAniGIF::ColorsChanged() {
  colorTableCount = -1;  // the strip's colour table no longer matches any stored table
  canvasStale_ = true;
}

bool ucAniGIF::PaintFrame(int32_t frameIndex, HDC hdc) {
  if (frameIndex == 0) return false;
  const bool stretch = scaleX != 1.0f || scaleY != 1.0f;
  const GifFrame f = frames(frameIndex);
  const bool rebuild = canvasStale_;
  canvasStale_ = false;
  if (!canvas.hBitmap) {
    BlitFrame(frameIndex, hdc, stretch,
              Reachable(Nearest(double(scaleX) * (double(offsetX) + f.left)), Nearest(double(scaleY) * (double(offsetY) + f.top)),
                        Nearest(double(scaleX) * f.width), Nearest(double(scaleY) * f.height)));
    return true;
  }
  std::vector<uint8_t> savedMask, savedImage;
  // Frames 1 .. frameIndex - 1 composed again in order leave the canvas as the frame on
  // show found it, now in the current colours.
  for (int32_t i = 1; rebuild && i < frameIndex; ++i) {
    const GifFrame& e = frames(i);
    ComposeFrame(i, false, savedMask, savedImage);
    BlitFrame(i, canvas.hdc, false, {e.left, e.top, e.width, e.height});
    if (e.disposal > 1) ComposeFrame(i, true, savedMask, savedImage);
  }
  ComposeFrame(frameIndex, false, savedMask, savedImage);
  BlitFrame(frameIndex, canvas.hdc, false, {f.left, f.top, f.width, f.height});
  BlitFrame(-frameIndex, hdc, stretch, Reachable(offsetX, offsetY, Nearest(ScaleWidth()), Nearest(ScaleHeight())));
  if (f.disposal > 1) ComposeFrame(frameIndex, true, savedMask, savedImage);
  return true;
}

void ucAniGIF::BlitFrame(int32_t frameRef, HDC hdc, bool stretch, DrawRect rect) {
  if (rect.height < 1 || rect.width < 1) return;
  const GifFrame& f = frames(frameRef < 0 ? -frameRef : frameRef);
  int oldMode = 0;
  Point oldOrigin{};
  if (stretch) {
    oldMode = SetStretchBltMode(hdc, HALFTONE);
    SetBrushOrgEx(hdc, 0, 0, &oldOrigin);
  }
  if ((backStyle == 1 || windowed) && hdc != canvas.hdc) {
    const Rect fill{0, 0, Nearest(double(scaleX) * screenWidth), Nearest(double(scaleY) * screenHeight)};
    const uint32_t color = UserControl::BackColor();
    HBRUSH brush = CreateSolidBrush((color & 0x80000000u) ? GetSysColor(int(color & 0xFF)) : color);
    FillRect(hdc, &fill, brush);
    DeleteObject(brush);
  }
  HDC source;
  int32_t sx, sw, sh;
  uint32_t rop;
  if (frameRef < 0) {
    source = canvas.hdc;
    sx = 0;
    sw = screenWidth;
    sh = screenHeight;
    MaskedStretchBlt(hdc, rect.left, rect.top, rect.width, rect.height, source, 0, 0,
                     stretch ? sw : rect.width, stretch ? sh : rect.height, canvas.hMaskBitmap);
    if (stretch) {
      SetStretchBltMode(hdc, oldMode);
      SetBrushOrgEx(hdc, oldOrigin.x, oldOrigin.y, nullptr);
    }
    return;
  } else {
    source = frameStrip.hdc;
    sx = f.offset;
    sw = f.width;
    sh = f.height;
    ColorTable& table = colorTables[size_t(f.colorTable)];
    if (f.transparentFlag == 1) {
      maskColorTable[f.transparentIndex] = 0x00FFFFFF;
      LoadColorTable(maskColorTable.data());
      maskColorTable[f.transparentIndex] = 0;
      if (stretch) StretchBlt(hdc, rect.left, rect.top, rect.width, rect.height, source, sx, 0, sw, sh, SRCAND);
      else BitBlt(hdc, rect.left, rect.top, rect.width, rect.height, source, sx, 0, SRCAND);
      rop = SRCPAINT;
      // Transparent pixels must add nothing in the OR pass.
      const uint32_t saved = table[f.transparentIndex];
      table[f.transparentIndex] = 0;
      LoadColorTable(table.data());
      table[f.transparentIndex] = saved;
      colorTableCount = -1;
    } else {
      rop = SRCCOPY;
      if (colorTableCount != f.colorTable) {
        LoadColorTable(table.data());
        colorTableCount = f.colorTable;
      }
    }
  }
  if (stretch) StretchBlt(hdc, rect.left, rect.top, rect.width, rect.height, source, sx, 0, sw, sh, rop);
  else BitBlt(hdc, rect.left, rect.top, rect.width, rect.height, source, sx, 0, rop);
  if (stretch) {
    SetStretchBltMode(hdc, oldMode);
    SetBrushOrgEx(hdc, oldOrigin.x, oldOrigin.y, nullptr);
  }
}

void ucAniGIF::ComputeLayout(int32_t& wantedWidth, int32_t& wantedHeight) {
  if (currentFrame == 0) return;
  const int32_t cw = Nearest(ScaleWidth()), ch = Nearest(ScaleHeight());
  const double sx = double(cw) / screenWidth, sy = double(ch) / screenHeight;
  const double smaller = sy < sx ? sy : sx;
  const int32_t mode = stretchMode & 7;
  const bool autoSize = (stretchMode & 8) != 0;
  wantedWidth = cw;
  wantedHeight = ch;
  switch (mode) {
    case 0:
      scaleX = scaleY = 1.0f;
      return;
    case 1:
      scaleX = scaleY = float(smaller);
      break;
    case 2:
      scaleX = float(sx);
      scaleY = float(sy);
      break;
    case 3:
      if (sx > 1 && sy > 1) scaleX = scaleY = 1.0f;
      else scaleX = scaleY = float(smaller);
      break;
    default:
      scaleX = scaleY = 1.0f;
      wantedWidth = screenWidth;
      wantedHeight = screenHeight;
      return;
  }
  if (autoSize) {
    wantedWidth = Nearest(double(scaleX) * screenWidth);
    wantedHeight = Nearest(double(scaleY) * screenHeight);
  }
}

void ucAniGIF::OnResize() {
  if (currentFrame == 0 || screenHeight < 0) return;
  int32_t cw = Nearest(ScaleWidth()), ch = Nearest(ScaleHeight());
  int32_t w = cw, h = ch;
  ComputeLayout(w, h);
  if (w == cw && h == ch) {
    Repaint();
    return;
  }
  // While the host applies the new size it calls Resize again; the negated height tells
  // that nested call to return at once.
  screenHeight = -screenHeight;
  try {
    Size(ScaleXToContainer(float(w)), ScaleYToContainer(float(h)));
    cw = Nearest(ScaleWidth());
    ch = Nearest(ScaleHeight());
    if (cw != w || ch != h) {
      try {
        ExtenderWidth(ScaleXToContainer(float(w)));
        ExtenderHeight(ScaleYToContainer(float(h)));
      } catch (...) {
      }
    }
  } catch (...) {
  }
  screenHeight = -screenHeight;
}

void ucAniGIF::MirrorFrames(int32_t otherStyle, bool firstOnly, bool includeCanvas) {
  int32_t first = 1;
  if (mirrorStyle & 0x20) {
    mirrorStyle &= ~0x20;
    first = 2;
  }
  const int32_t d = otherStyle ^ mirrorStyle;
  if ((d & 3) == 0) return;
  const int32_t last = firstOnly ? 1 : StoredFrames();
  // The bands are flipped in the strip's own memory, each in place: a blit of the strip
  // onto itself would read a copy of every row the band spans, once per frame.
  BitmapInfoHeader strip;
  GetDIBits(frameStrip.hdc, frameStrip.hBitmap, 0, 0, nullptr, &strip, 0);
  const Rows stripRows{frameStrip.bits, DibRowBytes(8, strip.biWidth), strip.biHeight};
  for (int32_t i = first; i <= last; ++i) {
    GifFrame& f = frames(i);
    FlipBlock(stripRows, 1, f.offset, f.width, f.height, d);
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

// ---- Drawing properties ----

int32_t ucAniGIF::Stretch() const { return stretchMode & ~8; }

void ucAniGIF::Stretch(int32_t value) {
  if (value < 0 || value > 4 || value == (stretchMode & ~8)) return;
  // Restoring the play state below must see every frame decoded, or a stop would rewind
  // an animation whose frames 2..N never arrive.
  if (!FinishPendingDecode()) return;
  stretchMode = value | (stretchMode & 8);
  const int32_t remembered = playState;
  if (!RunAction(2)) return;
  OnResize();
  if (!RunAction(remembered)) return;  // a stopped control rewinds and raises FrameChanged
  if (remembered != 1) Repaint();
  PropertyChanged("Stretch");
}

// The bit of value 0x20 is the decoder's own mark (frame 1 flipped ahead of the rest).
int32_t ucAniGIF::Mirrored() const { return mirrorStyle & ~0x20; }

void ucAniGIF::Mirrored(int32_t value) {
  if (value < 0 || value > 3) return;
  if (currentFrame == 0) {
    mirrorStyle = value;
    PropertyChanged("Mirrored");
    return;
  }
  // Flipping bands that still hold stream positions would corrupt them.
  if (!FinishPendingDecode()) return;
  if (value == mirrorStyle) return;
  const int32_t remembered = playState;
  if (!RunAction(2)) return;
  const bool run = IsRunMode();
  MirrorFrames(value, !run, run);
  mirrorStyle = value;
  if (remembered == 1) {
    if (!RunAction(1)) return;
  } else {
    Repaint();
  }
  PropertyChanged("Mirrored");
}

int32_t ucAniGIF::OffsetX() const { return offsetX; }
int32_t ucAniGIF::OffsetY() const { return offsetY; }

void ucAniGIF::OffsetX(int32_t value) {
  offsetX = value;
  if (!IsRunMode() || playState != 1) Repaint();
  PropertyChanged("OffsetX");
}

void ucAniGIF::OffsetY(int32_t value) {
  offsetY = value;
  if (!IsRunMode() || playState != 1) Repaint();
  PropertyChanged("OffsetY");
}

uint32_t ucAniGIF::BackColor() const { return UserControl::BackColor(); }

void ucAniGIF::BackColor(uint32_t value) {
  try {
    UserControl::BackColor(value);
  } catch (...) {
    return;  // refused by the host: nothing else happens
  }
  if (!IsRunMode() && (backStyle == 1 || windowed)) Repaint();
  PropertyChanged("BackColor");
}

int32_t ucAniGIF::BackStyle() const { return backStyle; }

void ucAniGIF::BackStyle(int32_t value) {
  if (value < 0 || value > 1) return;
  backStyle = value;
  if (!IsRunMode() && !windowed) Repaint();
  PropertyChanged("BackStyle");
}

}  // namespace anigif
