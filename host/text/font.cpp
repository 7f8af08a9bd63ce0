#include "host/text/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host::text {

using namespace gdi;

std::u32string DecodeUtf8(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + size_t(extra) >= s.size() + (extra == 0 ? 1 : 0)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
    out.push_back(cp);
    i += size_t(extra) + 1;
  }
  return out;
}

namespace {

bool FindFontFile(const std::string& family, bool bold, std::string& file, int& index, std::string& found) {
  if (!FcInit()) return false;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  bool ok = false;
  if (match) {
    FcChar8* path = nullptr;
    FcChar8* fam = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
      file = reinterpret_cast<const char*>(path);
      if (FcPatternGetInteger(match, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
      if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch) found = reinterpret_cast<const char*>(fam);
      ok = true;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return ok;
}

}  // namespace

std::unique_ptr<Font> Font::Create(const std::string& family, double points, int dpi, bool bold) {
  std::unique_ptr<Font> font(new Font());
  int index = 0;
  if (!FindFontFile(family, bold, font->file_, index, font->familyFound_)) return nullptr;
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) return nullptr;
  font->library_ = lib;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, font->file_.c_str(), index, &face) != 0) return nullptr;
  font->face_ = face;
  if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(points * 64)), FT_UInt(dpi), FT_UInt(dpi)) != 0) return nullptr;
  font->ascent_ = int(face->size->metrics.ascender >> 6);
  font->lineHeight_ = int(face->size->metrics.height >> 6);
  return font;
}

Font::~Font() {
  if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

const Font::Glyph& Font::glyph(char32_t c) {
  auto it = cache_.find(c);
  if (it != cache_.end()) return it->second;
  Glyph g;
  auto face = static_cast<FT_Face>(face_);
  if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) == 0) {
    const FT_Bitmap& bm = face->glyph->bitmap;
    g.left = face->glyph->bitmap_left;
    g.top = face->glyph->bitmap_top;
    g.width = int(bm.width);
    g.rows = int(bm.rows);
    g.advance = int((face->glyph->advance.x + 32) >> 6);
    g.coverage.resize(size_t(g.width) * size_t(g.rows));
    for (int y = 0; y < g.rows; ++y)
      std::memcpy(&g.coverage[size_t(y) * size_t(g.width)], bm.buffer + ptrdiff_t(y) * bm.pitch, size_t(g.width));
  }
  return cache_.emplace(c, std::move(g)).first->second;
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
  if (align == Align::Right) penX = rect.right + origin.x - width;
  else if (align == Align::Center) penX = rect.left + origin.x + ((rect.right - rect.left) - width) / 2;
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
        p[0] = uint8_t(p[0] + (cb - p[0]) * a / 255);
        p[1] = uint8_t(p[1] + (cg - p[1]) * a / 255);
        p[2] = uint8_t(p[2] + (cr - p[2]) * a / 255);
      }
    }
    penX += g.advance;
  }
}

}  // namespace host::text
