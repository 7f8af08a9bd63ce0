// Fonts through fontconfig and FreeType.
#include <gtest/gtest.h>

#include "../gdi/gdi_test_util.h"
#include "host/text/font.h"

namespace {

using namespace host;
using gdi_test::Surface;
using FontTest = gdi_test::GdiTest;

// At 96 dpi, "Arial" should fall back to Liberation Sans, and the width of the time string should
// land in a loose 80 to 140 pixel range; the font file is printed on failure.
TEST_F(FontTest, ArialResolvesToAMetricCompatibleFace) {
  auto font = text::Font::Create("Arial", 19.8, 96);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->familyFound(), "Liberation Sans") << font->file();
  EXPECT_GT(font->measure("21:03:07"), 80);
  EXPECT_LT(font->measure("21:03:07"), 140);
}

// The columns that received ink, for checking alignment.
std::pair<int, int> InkColumns(const Surface& s) {
  // With lo starting at the width and hi at -1, a surface without ink gives {width, -1}; a nonzero
  // low byte counts as ink.
  int lo = s.width(), hi = -1;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x)
      if (s.get(x, y) & 0xFF) { lo = std::min(lo, x); hi = std::max(hi, x); }
  return {lo, hi};
}

TEST_F(FontTest, AlignsInsideTheRectangleAndClipsToIt) {
  auto font = text::Font::Create("Arial", 12, 96);
  ASSERT_TRUE(font);
  const int w = font->measure("88");
  // The rectangle spans x 10 to 110, 100 pixels. For example, w = 14 expects Right at 96 and
  // Center at 10 + 43 = 53.
  for (auto [align, expectLo] : {std::pair{text::Align::Left, 10}, {text::Align::Right, 110 - w},
                                 {text::Align::Center, 10 + (100 - w) / 2}}) {
    Surface s(140, 30, 32, true);
    font->draw(s.dc, {10, 2, 110, 28}, "88", 0xFFFFFF, align);
    auto [lo, hi] = InkColumns(s);
    EXPECT_NEAR(lo, expectLo, 2);
    EXPECT_LE(hi, 110);
  }
  Surface s(40, 30, 32, true);
  // The rectangle is 5 pixels wide, so four W's overflow it and any ink must stop by column 4.
  font->draw(s.dc, {0, 0, 5, 30}, "WWWW", 0xFFFFFF, text::Align::Left);
  EXPECT_LE(InkColumns(s).second, 4) << "clipped to the rectangle";
}

}  // namespace
