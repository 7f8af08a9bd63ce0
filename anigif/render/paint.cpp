// Painting: the frame on show drawn straight from the strip or through the canvas,
// fitted, stretched, mirrored or offset, over a transparent or filled background.
#include <algorithm>
#include <cmath>
#include <cstring>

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

void ucAniGIF::Repaint() {
  // Whatever the refresh paints shows the frame over the whole control.
  ownRefresh_ = true;
  try {
    Refresh();
  } catch (...) {
    ownRefresh_ = false;
    throw;
  }
  ownRefresh_ = false;
}

// All 256 entries go in, not only the table's own: an index past the table must find
// black there, not whatever colour an earlier table left at that entry.
void ucAniGIF::LoadColorTable(const uint32_t* entries) { SetDIBColorTable(frameStrip.hdc, 0, 256, entries); }

void ucAniGIF::OnPaint() {
  HDC dc = hDC();
  if (!dc) return;
  PaintFrame(currentFrame, dc);
  if (!IsRunMode()) Rectangle(dc, 0, 0, Nearest(ScaleWidth()), Nearest(ScaleHeight()));
}

// The canvas drawn over the host's background colour in one pass instead of over a
// filled area: taken up where every pixel of the area comes from the canvas.
bool ucAniGIF::OnPaintOverColor(COLORREF formColor) {
  if (currentFrame == 0 || !canvas.hBitmap || !IsRunMode()) return false;
  HDC dc = hDC();
  BitmapView target;
  Point origin;
  Rect clip;
  if (!dc || !GetDCTarget(dc, &target, &origin, &clip)) return false;
  const int64_t left = int64_t(clip.left) - origin.x, top = int64_t(clip.top) - origin.y;
  const int64_t right = int64_t(clip.right) - origin.x, bottom = int64_t(clip.bottom) - origin.y;
  if (left >= right || top >= bottom) return false;
  const bool stretch = scaleX != 1.0f || scaleY != 1.0f;
  const DrawRect r = Reachable(offsetX, offsetY, Nearest(ScaleWidth()), Nearest(ScaleHeight()));
  // Unstretched, the canvas covers no more than its own size.
  const int64_t w = stretch ? r.width : std::min(r.width, screenWidth), h = stretch ? r.height : std::min(r.height, screenHeight);
  if (left < r.left || top < r.top || right > r.left + w || bottom > r.top + h) return false;
  COLORREF beneath = formColor;
  if (backStyle == 1 || windowed) {
    // The control's own fill lies between.
    const int64_t fillRight = Nearest(double(scaleX) * screenWidth), fillBottom = Nearest(double(scaleY) * screenHeight);
    if (left >= 0 && top >= 0 && right <= fillRight && bottom <= fillBottom) {
      const uint32_t color = UserControl::BackColor();
      beneath = (color & 0x80000000u) ? GetSysColor(int(color & 0xFF)) : color;
    } else if (left < fillRight && top < fillBottom && right > 0 && bottom > 0) {
      return false;
    }
  }
  beneath_ = &beneath;
  try {
    PaintFrame(currentFrame, dc);
  } catch (...) {
    beneath_ = nullptr;
    throw;
  }
  beneath_ = nullptr;
  return true;
}

// The canvas holds colours, not indices: pixels kept from earlier frames would go on
// showing the old colours. The canvas is rebuilt on the next paint instead, and the
// composited frames kept are let go.
void ucAniGIF::ColorsChanged() {
  colorTableCount = -1;  // the strip's colour table no longer matches any stored table
  canvasStale_ = true;
  DropKeptFrames();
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
  const DrawRect whole = Reachable(offsetX, offsetY, Nearest(ScaleWidth()), Nearest(ScaleHeight()));
  std::vector<uint8_t> savedMask, savedImage;
  if (rebuild) {
    // Frames 1 .. frameIndex - 1 composed again in order leave the canvas as the frame
    // on show found it, now in the current colours.
    DropKeptFrames();
    for (int32_t i = 1; i < frameIndex; ++i) {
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
    if (canvasFrame_ == frameIndex && f.disposal == 2) ComposeFrame(frameIndex, true, savedMask, savedImage);
    NoteShown(frameIndex);
    return true;
  }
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

void ucAniGIF::BlitFrame(int32_t frameRef, HDC hdc, bool stretch, DrawRect rect) {
  if (rect.height < 1 || rect.width < 1) return;
  const GifFrame& f = frames(frameRef < 0 ? -frameRef : frameRef);
  int oldMode = 0;
  Point oldOrigin{};
  if (stretch) {
    oldMode = SetStretchBltMode(hdc, HALFTONE);
    SetBrushOrgEx(hdc, 0, 0, &oldOrigin);
  }
  if ((backStyle == 1 || windowed) && hdc != canvas.hdc && !beneath_) {
    const Rect fill{0, 0, Nearest(double(scaleX) * screenWidth), Nearest(double(scaleY) * screenHeight)};
    const uint32_t color = UserControl::BackColor();
    HBRUSH brush = CreateSolidBrush((color & 0x80000000u) ? GetSysColor(int(color & 0xFF)) : color);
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
    const HDC source = frameStrip.hdc;
    const int32_t sx = f.offset, sw = f.width, sh = f.height;
    uint32_t rop;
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
    if (stretch) StretchBlt(hdc, rect.left, rect.top, rect.width, rect.height, source, sx, 0, sw, sh, rop);
    else BitBlt(hdc, rect.left, rect.top, rect.width, rect.height, source, sx, 0, rop);
  }
  if (stretch) {
    SetStretchBltMode(hdc, oldMode);
    SetBrushOrgEx(hdc, oldOrigin.x, oldOrigin.y, nullptr);
  }
}

// ---- Composited frames kept ----

// Copies the canvas as frame i shows it, within the budget, and measures where it differs
// from the kept frames before and after it in playing order.
void ucAniGIF::KeepFrame(int32_t i) {
  const int32_t count = StoredFrames();
  if (i < 1 || i > count || Kept(i)) return;
  const size_t imageBytes = size_t(DibRowBytes(24, screenWidth)) * size_t(screenHeight);
  const size_t maskBytes = canvas.hMaskBitmap ? size_t(DibRowBytes(1, screenWidth)) * size_t(screenHeight) : 0;
  if (keptBytes_ + int64_t(imageBytes + maskBytes) > keptFramesBudget) return;
  if (!keptDC_) {
    keptDC_ = CreateCompatibleDC(nullptr);
    if (!keptDC_) return;
    keptOld_ = GetCurrentBitmap(keptDC_);
  }
  if (kept_.size() < size_t(count)) kept_.resize(size_t(count));
  KeptFrame& k = kept_[size_t(i) - 1];
  BitmapInfoHeader h;
  h.biWidth = screenWidth;
  h.biHeight = screenHeight;
  h.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP image = CreateDIBSection(keptDC_, h, nullptr, 0, &bits);
  if (!image) return;
  std::memcpy(bits, canvas.bits, imageBytes);
  HBITMAP mask = nullptr;
  if (canvas.hMaskBitmap) {
    h.biBitCount = 1;
    h.biClrUsed = h.biClrImportant = 2;
    const RGBQUAD blackWhite[2] = {0x000000, 0xFFFFFF};
    void* maskBits = nullptr;
    mask = CreateDIBSection(keptDC_, h, blackWhite, 2, &maskBits);
    if (!mask) {
      DeleteObject(image);
      return;
    }
    std::memcpy(maskBits, canvas.maskBits, maskBytes);
  }
  k.image = image;
  k.mask = mask;
  k.drawn = canvasDrawn;
  keptBytes_ += int64_t(imageBytes + maskBytes);
  if (count < 2) return;
  const int32_t before = i > 1 ? i - 1 : count, after = i < count ? i + 1 : 1;
  if (Kept(before)) {
    k.changed = ChangedAreas(before, i);
    k.changedFrom = before;
  }
  if (Kept(after)) {
    kept_[size_t(after) - 1].changed = ChangedAreas(i, after);
    kept_[size_t(after) - 1].changedFrom = i;
  }
}

void ucAniGIF::DropKeptFrames() {
  ++keptGeneration_;
  if (keptDC_) SelectObject(keptDC_, keptOld_);
  for (KeptFrame& k : kept_) {
    if (k.image) DeleteObject(k.image);
    if (k.mask) DeleteObject(k.mask);
  }
  kept_.clear();
  kept_.shrink_to_fit();
  keptBytes_ = 0;
}

// Puts the canvas where painting frame k in order leaves it, from its kept copy: that
// copy is the canvas before k's disposal, which only a restore-to-previous frame would
// need more than the copy for.
bool ucAniGIF::RestoreCanvas(int32_t k) {
  if (!Kept(k) || frames(k).disposal > 2) return false;
  const KeptFrame& kept = kept_[size_t(k) - 1];
  BitmapView image, mask;
  if (!ViewBitmap(kept.image, &image)) return false;
  std::memcpy(canvas.bits, image.bits, size_t(image.stride) * size_t(image.height));
  if (canvas.hMaskBitmap && kept.mask && ViewBitmap(kept.mask, &mask))
    std::memcpy(canvas.maskBits, mask.bits, size_t(mask.stride) * size_t(mask.height));
  canvasDrawn = kept.drawn;
  if (frames(k).disposal == 2) {
    std::vector<uint8_t> none;
    ComposeFrame(k, true, none, none);
  }
  canvasFrame_ = k;
  return true;
}

// Where the two kept frames differ, image or mask, widened by the reach of the stretch
// filter, as rectangles: bands of rows, each with the columns where a row of the band or
// of its reach differs, joined into runs across short gaps; runs that repeat in the next
// band make one rectangle. Bands are short so that a shape (a transparent hole) is
// followed closely, yet each rectangle costs a blit of its own.
std::vector<Rect> ucAniGIF::ChangedAreas(int32_t from, int32_t to) const {
  const KeptFrame &a = kept_[size_t(from) - 1], &b = kept_[size_t(to) - 1];
  BitmapView ai, bi, am, bm;
  if (!ViewBitmap(a.image, &ai) || !ViewBitmap(b.image, &bi)) return {{0, 0, screenWidth, screenHeight}};
  const bool masks = a.mask && b.mask && ViewBitmap(a.mask, &am) && ViewBitmap(b.mask, &bm);
  const int32_t W = screenWidth, H = screenHeight;
  // Rows that differ anywhere, and per row the columns that do.
  std::vector<uint8_t> rowDiffers(static_cast<size_t>(H)), dirty(static_cast<size_t>(W));
  for (int32_t y = 0; y < H; ++y)
    rowDiffers[size_t(y)] = std::memcmp(ai.row(y), bi.row(y), 3 * size_t(W)) != 0 ||
                            (masks && std::memcmp(am.row(y), bm.row(y), size_t(am.stride)) != 0);
  std::vector<Rect> out, open;  // open: rectangles still growing downwards
  for (int32_t y0 = 0; y0 < H; y0 += kChangeBand) {
    const int32_t y1 = std::min(H, y0 + kChangeBand);
    std::fill(dirty.begin(), dirty.end(), 0);
    for (int32_t y = std::max(0, y0 - kFilterReach); y < std::min(H, y1 + kFilterReach); ++y) {
      if (!rowDiffers[size_t(y)]) continue;
      const uint8_t *ra = ai.row(y), *rb = bi.row(y);
      for (int32_t x = 0; x < W; ++x)
        dirty[size_t(x)] |= ra[3 * x] != rb[3 * x] || ra[3 * x + 1] != rb[3 * x + 1] || ra[3 * x + 2] != rb[3 * x + 2];
      if (!masks) continue;
      const uint8_t *ma = am.row(y), *mb = bm.row(y);
      for (int32_t x = 0; x < W; x += 8) {
        const uint8_t diff = ma[x / 8] ^ mb[x / 8];
        for (int32_t k = 0; diff && k < 8 && x + k < W; ++k) dirty[size_t(x + k)] |= (diff >> (7 - k)) & 1;
      }
    }
    std::vector<Rect> runs;
    for (int32_t x = 0; x < W; ++x) {
      if (!dirty[size_t(x)]) continue;
      const int32_t left = std::max(0, x - kFilterReach), right = std::min(W, x + 1 + kFilterReach);
      if (!runs.empty() && runs.back().right >= left - kChangeGap) runs.back().right = right;
      else runs.push_back({left, y0, right, y1});
    }
    // A run whose edges lie near those of the rectangle above it joins it: a rectangle
    // fewer costs more than the few pixels painted needlessly.
    bool near = runs.size() == open.size();
    for (size_t k = 0; near && k < runs.size(); ++k)
      near = std::abs(runs[k].left - open[k].left) <= kChangeGap && std::abs(runs[k].right - open[k].right) <= kChangeGap;
    if (near) {
      for (size_t k = 0; k < runs.size(); ++k)
        open[k] = {std::min(open[k].left, runs[k].left), open[k].top, std::max(open[k].right, runs[k].right), y1};
      continue;
    }
    out.insert(out.end(), open.begin(), open.end());
    open = std::move(runs);
  }
  out.insert(out.end(), open.begin(), open.end());
  return out;
}

ucAniGIF::ShownKey ucAniGIF::CurrentShownKey() const {
  return {scaleX, scaleY, offsetX, offsetY, Nearest(ScaleWidth()), Nearest(ScaleHeight()), backStyle, windowed,
          UserControl::BackColor(), keptGeneration_};
}

// What is on screen is known after a refresh of the control's own, which shows the frame
// everywhere it paints; another paint that shows something else makes it unknown.
void ucAniGIF::NoteShown(int32_t frameIndex) {
  const ShownKey key = CurrentShownKey();
  if (ownRefresh_) {
    shownFrame_ = frameIndex;
    shownKey_ = key;
  } else if (frameIndex != shownFrame_ || !(key == shownKey_)) {
    shownFrame_ = 0;
  }
}

// Repaints where the frame on show now differs from the one on screen: the changed areas
// of the two kept pictures mapped onto the control. Everything when that is not known.
void ucAniGIF::RepaintChange() {
  const bool known = Kept(currentFrame) && shownFrame_ != 0 && kept_[size_t(currentFrame) - 1].changedFrom == shownFrame_ &&
                     CurrentShownKey() == shownKey_;
  if (!known) {
    Repaint();
    return;
  }
  const bool stretch = scaleX != 1.0f || scaleY != 1.0f;
  const DrawRect r = Reachable(offsetX, offsetY, Nearest(ScaleWidth()), Nearest(ScaleHeight()));
  // Shrunk, a pixel on screen averages more source pixels than the changed areas reach.
  if (stretch && (r.width < screenWidth || r.height < screenHeight)) {
    Repaint();
    return;
  }
  // A pixel on screen belongs to the source pixel under its centre; its filter reads no
  // further than the reach the changed areas were widened by.
  auto map = [&](int64_t edge, int64_t at, int64_t extent, int64_t source) {
    if (!stretch) return std::min(at + edge, at + extent);
    return at + int64_t(std::ceil(double(edge) * double(extent) / double(source) - 0.5));
  };
  // Columns widened to multiples of 8: a full-screen control's rows then start and end on
  // 32-byte boundaries of the window's memory, where the stretch writes whole blocks.
  auto down8 = [](int64_t x) { return x >= 0 ? x / 8 * 8 : -((-x + 7) / 8 * 8); };
  std::vector<Rect> areas;
  for (const Rect& c : kept_[size_t(currentFrame) - 1].changed) {
    const int64_t left = down8(map(c.left, r.left, r.width, screenWidth));
    const int64_t right = -down8(-map(c.right, r.left, r.width, screenWidth));
    const int64_t top = map(c.top, r.top, r.height, screenHeight), bottom = map(c.bottom, r.top, r.height, screenHeight);
    if (left < right && top < bottom) areas.push_back({int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)});
  }
  if (areas.empty()) {
    shownFrame_ = currentFrame;  // the same picture
    return;
  }
  ownRefresh_ = true;
  try {
    Refresh(areas);
  } catch (...) {
    ownRefresh_ = false;
    throw;
  }
  ownRefresh_ = false;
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
  DropKeptFrames();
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
