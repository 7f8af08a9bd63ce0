// Glyphs through fontconfig (which face a family name means) and FreeType (its coverage).
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>

#include "host/text/font.h"

namespace host::text {

namespace {

// Asks fontconfig for the best scalable face of the family at regular or bold weight. On success
// it fills the file path and the face index inside that file (0 when the match carries none). It
// sets `found` to the family actually matched, and leaves `found` as it was when the match has no
// family. It returns false when FcInit fails, when nothing matches, or when the match has no file.
bool FindFontFile(const std::string& family, bool bold, std::string& file, int& index, std::string& found) {
  if (!FcInit()) return false;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Config and default substitution must run on the pattern before FcFontMatch, so that aliases
  // and unset properties are filled in before matching.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  bool ok = false;
  if (match) {
    FcChar8* path = nullptr;
    FcChar8* fam = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
      // `path` and `fam` point into `match`, so they are copied into the strings before `match` is
      // destroyed below.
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

// Every failure returns nullptr, and the unique_ptr then runs the destructor on the partly built
// Font. Each handle is stored in the Font right after it is created, so the destructor releases
// whatever was set up before the failure.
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
  // FreeType takes the char size in 26.6 fixed point, so 12 pt becomes 768. A width of 0 means the
  // same as the height, and at 96 dpi 12 pt gives a 16-pixel em.
  if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(points * 64)), FT_UInt(dpi), FT_UInt(dpi)) != 0) return nullptr;
  // Ascender and height are 26.6 pixel values; the shift keeps only the whole pixels.
  font->ascent_ = int(face->size->metrics.ascender >> 6);
  font->lineHeight_ = int(face->size->metrics.height >> 6);
  return font;
}

Font::~Font() {
  if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

// Results are cached per character, failures included: a failed load stores a default Glyph, so a
// missing character is loaded only once.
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
    // Rounds the 26.6 advance to the nearest pixel: 10.5 px is 672, and (672 + 32) >> 6 gives 11.
    g.advance = int((face->glyph->advance.x + 32) >> 6);
    g.coverage.resize(size_t(g.width) * size_t(g.rows));
    // Copied row by row because the bitmap's pitch can differ from its width; the result is packed
    // at exactly width bytes per row.
    for (int y = 0; y < g.rows; ++y)
      std::memcpy(&g.coverage[size_t(y) * size_t(g.width)], bm.buffer + ptrdiff_t(y) * bm.pitch, size_t(g.width));
  }
  return cache_.emplace(c, std::move(g)).first->second;
}

}  // namespace host::text
