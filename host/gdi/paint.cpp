// Brush fills, dotted outlines and the system colour table.
#include <algorithm>
#include <cstring>

#include "host/gdi/objects.h"

namespace host::gdi {

namespace {

void PutPixel(Bitmap& b, int x, int y, uint32_t v) {
  uint8_t* row = b.row(y);
  switch (b.bitCount) {
    case 32: std::memcpy(row + 4 * size_t(x), &v, 4); break;
    case 24:
      row[3 * size_t(x)] = uint8_t(v);
      row[3 * size_t(x) + 1] = uint8_t(v >> 8);
      row[3 * size_t(x) + 2] = uint8_t(v >> 16);
      break;
    case 8: row[x] = uint8_t(v); break;
    case 1: {
      const uint8_t bit = uint8_t(0x80 >> (x & 7));
      row[x >> 3] = uint8_t(v ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
      break;
    }
  }
}

}  // namespace

uint32_t PixelValue(const Bitmap& b, COLORREF color) {
  const RGBQUAD quad = ColorRefToQuad(color);
  if (b.bitCount <= 8) return uint32_t(NearestIndex(b.colors.data(), b.colorCount, quad));
  return quad;
}

void FillSpan(Bitmap& b, int y, int x0, int x1, uint32_t v) {
  uint8_t* row = b.row(y);
  switch (b.bitCount) {
    case 32: std::fill(reinterpret_cast<uint32_t*>(row) + x0, reinterpret_cast<uint32_t*>(row) + x1, v); break;
    case 8: std::memset(row + x0, int(v), size_t(x1 - x0)); break;
    default:
      for (int x = x0; x < x1; ++x) PutPixel(b, x, y, v);
  }
}

namespace {

// Intersects a rectangle given in DC coordinates with what the DC may draw.
bool ClipToDC(const DeviceContext& dc, Rect r, Rect& out) {
  const Rect area = DrawableArea(dc);
  const int64_t l = std::max<int64_t>(int64_t(r.left) + dc.origin.x, area.left);
  const int64_t t = std::max<int64_t>(int64_t(r.top) + dc.origin.y, area.top);
  const int64_t rr = std::min<int64_t>(int64_t(r.right) + dc.origin.x, area.right);
  const int64_t bb = std::min<int64_t>(int64_t(r.bottom) + dc.origin.y, area.bottom);
  if (l >= rr || t >= bb) return false;
  out = {int(l), int(t), int(rr), int(bb)};
  return true;
}

}  // namespace

bool FillRect(HDC handle, const Rect* rect, HBRUSH brushHandle) {
  std::lock_guard lock(RegistryMutex());
  DeviceContext* dc = AsDC(handle);
  Brush* brush = AsBrush(brushHandle);
  if (!dc || !brush || !rect) return false;
  if (!dc->bitmap || brush->isNull) return true;
  Bitmap& b = *dc->bitmap;
  Rect r;
  if (!ClipToDC(*dc, *rect, r)) return true;
  const uint32_t v = PixelValue(b, brush->color);
  for (int y = r.top; y < r.bottom; ++y) FillSpan(b, y, r.left, r.right, v);
  return true;
}

// The dotted pen puts every other pixel of the outline, by the parity of x + y, so
// that the dots line up across edges and repeated draws give the same picture.
bool Rectangle(HDC handle, int left, int top, int right, int bottom) {
  std::lock_guard lock(RegistryMutex());
  DeviceContext* dc = AsDC(handle);
  if (!dc) return false;
  if (!dc->bitmap || dc->penStyle == PenStyle::Null || right - left < 1 || bottom - top < 1)
    return true;
  Bitmap& b = *dc->bitmap;
  Rect clip;
  if (!ClipToDC(*dc, {left, top, right, bottom}, clip)) return true;
  const uint32_t v = PixelValue(b, dc->penColor);
  const bool dotted = dc->penStyle == PenStyle::Dot;
  auto plot = [&](int64_t x, int64_t y) {
    x += dc->origin.x;
    y += dc->origin.y;
    if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
    if (dotted && ((x + y) & 1)) return;
    PutPixel(b, int(x), int(y), v);
  };
  for (int64_t x = left; x < right; ++x) {
    plot(x, top);
    plot(x, int64_t(bottom) - 1);
  }
  for (int64_t y = int64_t(top) + 1; y < int64_t(bottom) - 1; ++y) {
    plot(left, y);
    plot(int64_t(right) - 1, y);
  }
  return true;
}

// System colours as COLORREF 0x00BBGGRR. We use a classic light scheme: white window
// background (5), black window frame (6) so the design-time outline reads as black dots,
// and light grey button faces (15), which is the control's default background.
COLORREF GetSysColor(int index) {
  static constexpr COLORREF kTable[31] = {
      0x00C8C8C8,  // 0 scroll bar
      0x00000000,  // 1 desktop
      0x00D1B499,  // 2 active caption
      0x00DBCDBF,  // 3 inactive caption
      0x00F0F0F0,  // 4 menu
      0x00FFFFFF,  // 5 window
      0x00000000,  // 6 window frame
      0x00000000,  // 7 menu text
      0x00000000,  // 8 window text
      0x00000000,  // 9 caption text
      0x00B4B4B4,  // 10 active border
      0x00FCF7F4,  // 11 inactive border
      0x00ABABAB,  // 12 application workspace
      0x00D77800,  // 13 highlight
      0x00FFFFFF,  // 14 highlight text
      0x00F0F0F0,  // 15 button face
      0x00A0A0A0,  // 16 button shadow
      0x006D6D6D,  // 17 grey text
      0x00000000,  // 18 button text
      0x00000000,  // 19 inactive caption text
      0x00FFFFFF,  // 20 button highlight
      0x00696969,  // 21 3-D dark shadow
      0x00E3E3E3,  // 22 3-D light
      0x00000000,  // 23 info text
      0x00E1FFFF,  // 24 info background
      0x00000000,  // 25 (unused)
      0x00CC6600,  // 26 hot-tracked item
      0x00EAD1B9,  // 27 gradient active caption
      0x00F2E4D7,  // 28 gradient inactive caption
      0x00D77800,  // 29 menu highlight
      0x00F0F0F0,  // 30 menu bar
  };
  return index >= 0 && index < 31 ? kTable[index] : 0;
}

}  // namespace host::gdi
