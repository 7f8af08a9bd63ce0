// Device contexts, DIB sections, selection, colour tables and the header query.
#include <limits>

#include "gdi_test_util.h"

namespace gdi_test {
namespace {

using ObjectsTest = GdiTest;

// Only width, height and bit count are set; every other field keeps its default, so each case
// states just the dimensions it depends on.
BitmapInfoHeader Header(int width, int height, int bitCount) {
  BitmapInfoHeader h;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = uint16_t(bitCount);
  return h;
}

TEST_F(ObjectsTest, SelectReturnsReplacedBitmapAndSelectedBitmapCannotBeDeleted) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  void* bits = nullptr;
  HBITMAP a = CreateDIBSection(dc, Header(4, 4, 8), nullptr, 0, &bits);
  HBITMAP b = CreateDIBSection(dc, Header(4, 4, 24), nullptr, 0, nullptr);
  ASSERT_TRUE(a && b && bits);
  // A fresh compatible DC already holds a bitmap, so the first selection returns it rather than
  // null; it is put back before the DC is deleted.
  HBITMAP original = SelectObject(dc, a);
  ASSERT_NE(original, nullptr);
  EXPECT_EQ(SelectObject(dc, b), a);
  // Deletion of a bitmap fails while any DC holds it.
  EXPECT_FALSE(DeleteObject(b)) << "b is selected";
  EXPECT_EQ(GetCurrentBitmap(dc), b);
  // A bitmap selected into one DC cannot be selected into a second one.
  HDC other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(other, b), nullptr);
  DeleteDC(other);
  // Selecting b displaced a, so a is free to delete.
  EXPECT_TRUE(DeleteObject(a));
  // Putting the original back is what releases b for the delete below.
  EXPECT_EQ(SelectObject(dc, original), b);
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_FALSE(DeleteObject(b)) << "already deleted";
  EXPECT_TRUE(DeleteDC(dc));
  // A handle stops being valid once deleted, so a second delete reports failure.
  EXPECT_FALSE(DeleteDC(dc));
}

TEST_F(ObjectsTest, DeletingADcReleasesItsBitmapForDeletion) {
  // The count covers DCs and bitmaps together, so one DC plus one bitmap adds 2.
  const int before = LiveObjectCount();
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP b = CreateDIBSection(dc, Header(2, 2, 32), nullptr, 0, nullptr);
  SelectObject(dc, b);
  EXPECT_EQ(LiveObjectCount(), before + 2);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(LiveObjectCount(), before + 1) << "the DC is gone, its bitmap is not";
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_EQ(LiveObjectCount(), before);
}

TEST_F(ObjectsTest, RowsArePaddedTo32BitsAndOrientationFollowsHeightSign) {
  struct Case { int bits, width; int64_t stride; } cases[] = {
      {1, 1, 4}, {1, 33, 8}, {8, 5, 8}, {24, 3, 12}, {24, 499, 1500}, {32, 3, 12}};
  // Stride is bits × width rounded up to whole 32-bit words, in bytes: 24 × 499 = 11976 bits,
  // 374.25 words, rounded to 375 words, which is 1500 bytes.
  for (auto c : cases) EXPECT_EQ(DibStride(c.bits, c.width), c.stride) << c.bits << "x" << c.width;

  Surface up(3, 2, 8), down(3, 2, 8, /*topDown=*/true);
  up.set(0, 0, 7);
  down.set(0, 0, 7);
  // With positive height 2, row y = 0 sits at row index 1, one stride in.
  EXPECT_EQ(up.view.bits[up.view.stride * 1], 7) << "bottom-up: top row stored last";
  EXPECT_EQ(down.view.bits[0], 7) << "top-down: top row stored first";
}

TEST_F(ObjectsTest, BadSizesAreRefused) {
  struct Case { const char* what; int w, h, bits; } cases[] = {
      {"zero width", 0, 4, 8},
      {"negative width", -3, 4, 8},
      {"zero height", 4, 0, 8},
      {"unsupported bit count", 4, 4, 16},
      {"over 1 GiB", 65536, 65536, 32},
      {"stride overflows", std::numeric_limits<int32_t>::max(), 1, 32},
      {"min height", 4, std::numeric_limits<int32_t>::min(), 8},
  };
  for (auto c : cases) {
    // Preset to a non-null value so the check below proves a refusal clears the out-pointer.
    void* bits = reinterpret_cast<void*>(1);
    // INT32_MIN has no positive int32 counterpart, so that height's magnitude cannot be
    // represented.
    EXPECT_EQ(CreateDIBSection(nullptr, Header(c.w, c.h, c.bits), nullptr, 0, &bits), nullptr) << c.what;
    EXPECT_EQ(bits, nullptr) << c.what;
  }
}

TEST_F(ObjectsTest, ColourTableIsSetFromAStartIndexAndClippedToTheTable) {
  Surface s(2, 2, 8);
  std::vector<RGBQUAD> colors(10, 0x00112233);
  // Only entries 250 to 255 exist past the start, so 6 of the 10 are written.
  EXPECT_EQ(SetDIBColorTable(s.dc, 250, 10, colors.data()), 6);
  EXPECT_EQ(SetDIBColorTable(s.dc, 256, 1, colors.data()), 0);
  RGBQUAD back[256];
  EXPECT_EQ(GetDIBColorTable(s.dc, 0, 256, back), 256);
  // Entries before the start index keep the table's initial zero.
  EXPECT_EQ(back[249], 0u);
  EXPECT_EQ(back[250], 0x00112233u);
  EXPECT_EQ(back[255], 0x00112233u);

  Surface mono(2, 2, 1);
  EXPECT_EQ(mono.view.colors[0], 0u);
  EXPECT_EQ(mono.view.colors[1], 0x00FFFFFFu) << "a 1-bit table defaults to black, white";
  // A 1-bit table has two entries, so a request for 256 is cut to 2.
  EXPECT_EQ(SetDIBColorTable(mono.dc, 0, 256, colors.data()), 2);

  Surface rgb(2, 2, 24);
  EXPECT_EQ(SetDIBColorTable(rgb.dc, 0, 1, colors.data()), 0) << "no table in 24 bits";
}

TEST_F(ObjectsTest, HeaderQueryReportsSizeAndBitCount) {
  Surface s(499, 281, 8);
  Surface t(7, 3, 32, /*topDown=*/true);
  BitmapInfoHeader h;  // size 40, everything else 0
  // Null bits with zero lines asks only for the header; a successful query returns 1.
  ASSERT_EQ(GetDIBits(s.dc, s.bitmap, 0, 0, nullptr, &h, 0), 1);
  EXPECT_EQ(h.biWidth, 499);
  EXPECT_EQ(h.biHeight, 281);
  EXPECT_EQ(h.biBitCount, 8);
  // 499 one-byte pixels pad to a 500-byte stride, times 281 rows.
  EXPECT_EQ(h.biSizeImage, 500u * 281u);
  BitmapInfoHeader g;
  ASSERT_EQ(GetDIBits(t.dc, t.bitmap, 0, 0, nullptr, &g, 0), 1);
  // A top-down bitmap reports its height negated.
  EXPECT_EQ(g.biHeight, -3);
  BitmapInfoHeader bad;
  // The address of a local header is not a registered bitmap, so the query returns 0.
  EXPECT_EQ(GetDIBits(t.dc, reinterpret_cast<HBITMAP>(&bad), 0, 0, nullptr, &bad, 0), 0);
}

TEST_F(ObjectsTest, UnknownHandlesFailWithoutEffect) {
  int junk[16] = {};
  // Handles made from a local array are unknown to the library, so every call below must fail and
  // touch nothing.
  HDC fake = reinterpret_cast<HDC>(junk);
  EXPECT_FALSE(DeleteDC(fake));
  EXPECT_FALSE(BitBlt(fake, 0, 0, 1, 1, fake, 0, 0, SRCCOPY));
  EXPECT_EQ(SetStretchBltMode(fake, HALFTONE), 0);
  EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(junk)));
  EXPECT_EQ(SelectObject(fake, nullptr), nullptr);
}

TEST_F(ObjectsTest, StretchModeAndBrushOriginAreDcState) {
  Surface s(1, 1, 32);
  // Each setter returns the previous mode, so the first call exposes the default.
  EXPECT_EQ(SetStretchBltMode(s.dc, HALFTONE), BLACKONWHITE);
  EXPECT_EQ(SetStretchBltMode(s.dc, COLORONCOLOR), HALFTONE);
  Point old{-1, -1};
  // The previous origin comes back through the out-parameter; a new DC starts at 0, 0.
  EXPECT_TRUE(SetBrushOrgEx(s.dc, 3, 4, &old));
  EXPECT_EQ(old.x, 0);
  EXPECT_TRUE(SetBrushOrgEx(s.dc, 0, 0, &old));
  EXPECT_EQ(old.x, 3);
  EXPECT_EQ(old.y, 4);
}

}  // namespace
}  // namespace gdi_test
