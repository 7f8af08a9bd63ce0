// Text layout and drawing over glyph coverage maps, the same on every system; where the
// glyphs come from is font_freetype.cpp or font_gdi.cpp.
#include "host/text/font.h"

#include <algorithm>

namespace host::text {

using namespace gdi;

std::u32string DecodeUtf8(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Counts continuation bytes from the lead byte's high bits: 0xxxxxxx none, 110xxxxx one,
    // 1110xxxx two, 11110xxx three; any other lead byte, a stray continuation byte among them,
    // gives -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // A bad lead byte, or a sequence running past the end, yields U+FFFD and resumes at the next
    // byte; the added 1 keeps the test false for single bytes.
    if (extra < 0 || i + size_t(extra) >= s.size() + (extra == 0 ? 1 : 0)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // Keeps the lead byte's payload bits (mask 0x1F, 0x0F or 0x07) and appends six bits per
    // continuation byte: C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
    out.push_back(cp);
    i += size_t(extra) + 1;
  }
  return out;
}

int Font::measure(const std::string& utf8) {
  int w = 0;
  for (char32_t c : DecodeUtf8(utf8)) w += glyph(c).advance;
  return w;
}

void Font::draw(HDC dc, const Rect& rect, const std::string& utf8, COLORREF color, Align align) {
  BitmapView view;
  Point origin;
  Rect area;
  if (!GetDCTarget(dc, &view, &origin, &area)) return;
  if (view.bitCount < 24) return;  // text goes only onto colour surfaces
  // The rectangle in bitmap pixels, intersected with what the DC may touch.
  const Rect clip{std::max(area.left, rect.left + origin.x), std::max(area.top, rect.top + origin.y),
                  std::min(area.right, rect.right + origin.x), std::min(area.bottom, rect.bottom + origin.y)};
  if (clip.left >= clip.right || clip.top >= clip.bottom) return;
  const int width = measure(utf8);
  int penX = rect.left + origin.x;
  // Centring example: a 100-pixel rectangle and 40-pixel text put the pen 30 pixels in; text wider
  // than the rectangle starts left of it and is clipped.
  if (align == Align::Right) penX = rect.right + origin.x - width;
  else if (align == Align::Center) penX = rect.left + origin.x + ((rect.right - rect.left) - width) / 2;
  // The line's top sits at rect.top, so the baseline is ascent pixels lower and glyph row y lands
  // at baseline - top + y.
  const int baseline = rect.top + origin.y + ascent_;
  const int bpp = view.bitCount / 8;
  const int cr = color & 0xFF, cg = (color >> 8) & 0xFF, cb = (color >> 16) & 0xFF;
  for (char32_t c : DecodeUtf8(utf8)) {
    const Glyph& g = glyph(c);
    for (int y = 0; y < g.rows; ++y) {
      const int py = baseline - g.top + y;
      if (py < clip.top || py >= clip.bottom) continue;
      uint8_t* row = view.row(py);
      for (int x = 0; x < g.width; ++x) {
        const int px = penX + g.left + x;
        const int a = g.coverage[size_t(y) * size_t(g.width) + size_t(x)];
        if (a == 0 || px < clip.left || px >= clip.right) continue;
        uint8_t* p = row + size_t(px) * size_t(bpp);
        // Pixels are stored blue, green, red; each channel moves toward the colour by
        // coverage/255, so a = 128 over 0 toward 255 gives 128.
        p[0] = uint8_t(p[0] + (cb - p[0]) * a / 255);
        p[1] = uint8_t(p[1] + (cg - p[1]) * a / 255);
        p[2] = uint8_t(p[2] + (cr - p[2]) * a / 255);
      }
    }
    penX += g.advance;
  }
}

}  // namespace host::text
