// Glyphs through GDI: the system's font mapper chooses the face a family name means (on
// Windows, "Arial" is Arial), and each glyph's anti-aliased coverage comes from
// GetGlyphOutlineW, so that the text is laid out and blended by the same code as on Linux.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/files/utf16.h"
#include "host/text/font.h"

// After our own headers: <windows.h> defines macros named like the raster layer's constants.
#include <windows.h>

namespace host::text {

std::unique_ptr<Font> Font::Create(const std::string& family, double points, int dpi, bool bold) {
  std::unique_ptr<Font> font(new Font());
  const std::u16string face = files::Utf16FromUtf8(family);
  LOGFONTW lf{};
  if (face.empty() || face.size() >= LF_FACESIZE) return nullptr;
  std::memcpy(lf.lfFaceName, face.data(), face.size() * sizeof(char16_t));
  // A negative height asks for the em size (points), as FreeType's char size does.
  lf.lfHeight = -LONG(std::lround(points * dpi / 72.0));
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
  lf.lfQuality = ANTIALIASED_QUALITY;
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return nullptr;
  font->library_ = dc;
  HFONT handle = CreateFontIndirectW(&lf);
  if (!handle) return nullptr;
  font->face_ = handle;
  SelectObject(dc, handle);
  wchar_t found[LF_FACESIZE] = {};
  const int n = GetTextFaceW(dc, LF_FACESIZE, found);
  if (n <= 0) return nullptr;
  font->familyFound_ = files::Utf8FromUtf16(std::u16string(reinterpret_cast<const char16_t*>(found)));
  font->file_ = font->familyFound_;
  TEXTMETRICW tm{};
  if (!GetTextMetricsW(dc, &tm)) return nullptr;
  font->ascent_ = int(tm.tmAscent);
  font->lineHeight_ = int(tm.tmHeight + tm.tmExternalLeading);
  return font;
}

Font::~Font() {
  // The font is selected out with the DC's end; deleted after it, as GDI asks.
  if (library_) DeleteDC(static_cast<HDC>(library_));
  if (face_) DeleteObject(static_cast<HFONT>(face_));
}

// Characters beyond the Basic Multilingual Plane have no glyph here (GetGlyphOutlineW takes
// one UTF-16 unit): they take no room, as a glyph the font lacks does.
const Font::Glyph& Font::glyph(char32_t c) {
  auto it = cache_.find(c);
  if (it != cache_.end()) return it->second;
  Glyph g;
  HDC dc = static_cast<HDC>(library_);
  const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  GLYPHMETRICS gm{};
  const DWORD size = c <= 0xFFFF ? GetGlyphOutlineW(dc, UINT(c), GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity) : GDI_ERROR;
  if (size != GDI_ERROR) {
    g.advance = gm.gmCellIncX;
    std::vector<uint8_t> levels(size);
    // A blank glyph (a space) has a size of 0 and a nominal 1 x 1 box: nothing to draw.
    if (size > 0 && GetGlyphOutlineW(dc, UINT(c), GGO_GRAY8_BITMAP, &gm, size, levels.data(), &identity) != GDI_ERROR) {
      g.left = gm.gmptGlyphOrigin.x;
      g.top = gm.gmptGlyphOrigin.y;
      g.width = int(gm.gmBlackBoxX);
      g.rows = int(gm.gmBlackBoxY);
      // Rows of 65 levels (0 to 64), each row padded to 4 bytes.
      const size_t pitch = (size_t(g.width) + 3) & ~size_t(3);
      if (pitch * size_t(g.rows) <= levels.size()) {
        g.coverage.resize(size_t(g.width) * size_t(g.rows));
        for (int y = 0; y < g.rows; ++y)
          for (int x = 0; x < g.width; ++x)
            g.coverage[size_t(y) * size_t(g.width) + size_t(x)] =
                uint8_t(std::min(64, int(levels[size_t(y) * pitch + size_t(x)])) * 255 / 64);
      } else {
        g.width = g.rows = 0;
      }
    }
  }
  return cache_.emplace(c, std::move(g)).first->second;
}

}  // namespace host::text
