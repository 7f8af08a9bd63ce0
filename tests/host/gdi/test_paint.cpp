// FillRect, the dotted Rectangle outline and the system colours.
#include "gdi_test_util.h"

namespace gdi_test {
namespace {

using PaintTest = GdiTest;

TEST_F(PaintTest, FillRectWritesTheBrushColourIntoEveryFormat) {
  const COLORREF pink = 0x00E0E0FF;  // 0x00BBGGRR: red FF, green E0, blue E0
  for (int bits : {1, 8, 24, 32}) {
    SCOPED_TRACE(bits);
    // For 8 bits, palette entry 1 is pink in 0x00RRGGBB order, an exact match for the COLORREF; 24
    // and 32 bits store that same 0x00RRGGBB value.
    Surface s(9, 4, bits, false, bits == 8 ? std::vector<RGBQUAD>{0, 0x00FFE0E0, 0x0000FF00} : std::vector<RGBQUAD>{});
    s.fillBytes(0);
    HBRUSH brush = CreateSolidBrush(pink);
    Rect r;
    SetRect(&r, 2, 1, 7, 3);
    ASSERT_TRUE(FillRect(s.dc, &r, brush));
    DeleteObject(brush);
    const uint32_t want = bits <= 8 ? 1u : 0x00FFE0E0u;  // 1 bit: pink is nearer to white
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 9; ++x) {
        // Right and bottom are exclusive: columns 2 to 6, rows 1 and 2.
        bool inside = x >= 2 && x < 7 && y >= 1 && y < 3;
        ASSERT_EQ(s.get(x, y), inside ? want : 0u) << x << "," << y;
      }
  }
}

TEST_F(PaintTest, StockBrushesAndClipping) {
  Surface s(4, 2, 1);
  Rect all{-5, -5, 50, 50};
  FillRect(s.dc, &all, GetStockBrush(WHITE_BRUSH));
  EXPECT_EQ(Read(s), (std::vector<std::string>{"####", "####"}));
  // The bottom reaches past the surface and is clipped to row 1, columns 1 and 2.
  Rect part{1, 1, 3, 9};
  FillRect(s.dc, &part, GetStockBrush(BLACK_BRUSH));
  EXPECT_EQ(Read(s), (std::vector<std::string>{"####", "#..#"}));
  // Left greater than right is an empty area: nothing is painted, yet the call succeeds.
  Rect empty{3, 0, 1, 2};
  EXPECT_TRUE(FillRect(s.dc, &empty, GetStockBrush(BLACK_BRUSH)));
  EXPECT_EQ(Read(s)[0], "####");
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH))) << "stock objects survive a delete";
  // The stock brush still paints after the delete above.
  EXPECT_TRUE(FillRect(s.dc, &part, GetStockBrush(BLACK_BRUSH)));
}

TEST_F(PaintTest, RectangleDrawsADottedOutlineAndNoFill) {
  Surface s(7, 5, 8, true, {0, 0x00FFFFFF});
  SetDCPen(s.dc, PenStyle::Dot, 0x00FFFFFF);
  // Right and bottom are exclusive, so column 6 and row 4 stay clear; the dots alternate clockwise
  // round the whole outline from the top-left corner without restarting at the corners.
  ASSERT_TRUE(Rectangle(s.dc, 0, 0, 6, 4));
  EXPECT_EQ(Read(s), (std::vector<std::string>{
                         "1010100",
                         "0000010",
                         "1000000",
                         "0101010",
                         "0000000",
                     }));
  Surface solid(4, 3, 8, true, {0, 0x00FFFFFF});
  SetDCPen(solid.dc, PenStyle::Solid, 0x00FFFFFF);
  Rectangle(solid.dc, 0, 0, 4, 3);
  EXPECT_EQ(Read(solid), (std::vector<std::string>{"1111", "1001", "1111"}));
}

TEST_F(PaintTest, ViewportOriginAndClipConfineDrawingToAChildArea) {
  Surface s(6, 3, 8, true, {0, 0x00FFFFFF});
  // Logical 0, 0 now maps to device 2, 1, and the clip rectangle is in device coordinates.
  SetViewportOrgEx(s.dc, 2, 1, nullptr);
  Rect clip{2, 1, 4, 2};
  SetClipRect(s.dc, &clip);
  Rect r{0, 0, 10, 10};
  FillRect(s.dc, &r, GetStockBrush(WHITE_BRUSH));
  // The fill covers device columns 2 and up from row 1, then the clip leaves only row 1, columns 2
  // and 3.
  EXPECT_EQ(Read(s), (std::vector<std::string>{"000000", "001100", "000000"}));
}

TEST_F(PaintTest, SystemColours) {
  EXPECT_EQ(GetSysColor(5), 0x00FFFFFFu);   // window background
  EXPECT_EQ(GetSysColor(6), 0x00000000u);   // window frame: the design-time outline
  EXPECT_EQ(GetSysColor(15), 0x00F0F0F0u);  // button face: the default background
  // Indices outside the known set return 0.
  EXPECT_EQ(GetSysColor(-1), 0u);
  EXPECT_EQ(GetSysColor(99), 0u);
}

}  // namespace
}  // namespace gdi_test
