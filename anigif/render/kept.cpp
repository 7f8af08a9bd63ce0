// Composited frames kept to paint them again, and the repaint of only the areas where
// the frame on show differs from the one on screen.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "anigif/core/state.h"
#include "anigif/render/compositor.h"
#include "anigif/render/geometry.h"

namespace anigif {

using namespace host::gdi;

// Copies the canvas as frame i shows it, within the budget, and measures where it differs
// from the kept frames before and after it in playing order.
void ucAniGIF::State::KeepFrame(int32_t i) {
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

void ucAniGIF::State::DropKeptFrames() {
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

// The canvas may still hold an earlier frame while the one on show was drawn from its
// kept copy; before the copies go, the canvas takes that copy, or the next frame would
// be drawn over the earlier one.
void ucAniGIF::State::SettleCanvas(int32_t shown) {
  if (canvas.hBitmap && shown >= 1 && canvasFrame_ != shown) RestoreCanvas(shown);
}

// Puts the canvas where painting frame k in order leaves it, from its kept copy: that
// copy is the canvas before k's disposal, which only a restore-to-previous frame would
// need more than the copy for.
bool ucAniGIF::State::RestoreCanvas(int32_t k) {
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
std::vector<Rect> ucAniGIF::State::ChangedAreas(int32_t from, int32_t to) const {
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

ucAniGIF::State::ShownKey ucAniGIF::State::CurrentShownKey() const {
  return {scaleX, scaleY, offsetX, offsetY, Nearest(self.ScaleWidth()), Nearest(self.ScaleHeight()), backStyle, windowed,
          self.UserControl::BackColor(), keptGeneration_, sharpScaling_};
}

// What is on screen is known after a refresh of the control's own, which shows the frame
// everywhere it paints; another paint that shows something else makes it unknown.
void ucAniGIF::State::NoteShown(int32_t frameIndex) {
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
void ucAniGIF::State::RepaintChange() {
  const bool known = Kept(currentFrame) && shownFrame_ != 0 && kept_[size_t(currentFrame) - 1].changedFrom == shownFrame_ &&
                     CurrentShownKey() == shownKey_;
  if (!known) {
    Repaint();
    return;
  }
  const bool stretch = scaleX != 1.0f || scaleY != 1.0f;
  const DrawRect r = Reachable(offsetX, offsetY, Nearest(self.ScaleWidth()), Nearest(self.ScaleHeight()));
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
  const ScopedValue<bool> own(ownRefresh_, true);
  self.Refresh(areas);
}

}  // namespace anigif
