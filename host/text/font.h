// host/text: fonts found by family name through fontconfig and drawn anti-aliased with
// FreeType into a device context.
// A host program rarely calls it: labels make their fonts from their FontDesign. A user
// control drawing text of its own calls Font::Create once, then measure() and draw() in
// its OnPaint.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/gdi/gdi.h"

namespace host::text {

enum class Align { Left, Right, Center };

class Font {
 public:
  // Resolves a family ("Arial" finds a metric-compatible face) at a size in points for
  // a screen DPI. Returns nullptr when no font file can be loaded.
  static std::unique_ptr<Font> Create(const std::string& family, double points, int dpi, bool bold = false);
  ~Font();

  const std::string& file() const { return file_; }
  const std::string& familyFound() const { return familyFound_; }
  int ascent() const { return ascent_; }
  int lineHeight() const { return lineHeight_; }
  // Advance width of a UTF-8 text in pixels.
  int measure(const std::string& utf8);
  // Draws one line in `color` (0x00BBGGRR) inside `rect` (DC coordinates), aligned
  // horizontally, its top at the rectangle's top, clipped to the rectangle.
  void draw(gdi::HDC dc, const gdi::Rect& rect, const std::string& utf8, gdi::COLORREF color, Align align);

 private:
  struct Glyph {
    int left = 0, top = 0, width = 0, rows = 0, advance = 0;
    std::vector<uint8_t> coverage;
  };
  Font() = default;
  const Glyph& glyph(char32_t c);

  void* library_ = nullptr;  // FT_Library
  void* face_ = nullptr;     // FT_Face
  std::string file_, familyFound_;
  int ascent_ = 0, lineHeight_ = 0;
  std::map<char32_t, Glyph> cache_;
};

std::u32string DecodeUtf8(const std::string& s);

}  // namespace host::text
