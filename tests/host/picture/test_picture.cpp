// Pictures: sizes, indices kept through rendering, upright rendering, bad bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "../gdi/gdi_test_util.h"
#include "host/picture/picture.h"
#include "support/gif_builder.h"
#include "support/giflib_writer.h"

namespace {

using namespace host;
using gdi_test::Surface;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

const std::string kAssets = UMBREX_SOURCE_DIR "/assets/";

using PictureTest = gdi_test::GdiTest;

TEST_F(PictureTest, GifRendersItsIndicesIntoATableOfItsOwnColours) {
  std::vector<uint32_t> palette;
  for (int i = 0; i < 16; ++i) palette.push_back(uint32_t(i) * 0x0F0D0B + 1);
  test_support::GifImage im;
  im.width = 5;
  im.height = 3;
  im.indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15};
  im.interlace = true;
  auto bytes = test_support::WriteGif(5, 3, palette, {im});
  auto pic = picture::LoadPicture(bytes, 96);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->widthPx(), 5);
  EXPECT_EQ(pic->heightPx(), 3);
  EXPECT_EQ(pic->widthHimetric(), 132);  // 5 x 2540 / 96 = 132.3
  EXPECT_EQ(pic->bytes(), bytes);
  Surface strip(8, 3, 8, false, palette);
  strip.fillBytes(0xEE);
  // The way the frame decoder draws: source y at the top edge, negative source height.
  ASSERT_TRUE(pic->Render(strip.dc, 2, 0, 5, 3, 0, pic->heightHimetric(), pic->widthHimetric(), -pic->heightHimetric()));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(strip.get(2 + x, y), im.indices[size_t(y * 5 + x)]) << x << "," << y;
  EXPECT_EQ(strip.get(0, 0), 0xEEu);
  EXPECT_EQ(strip.get(7, 2), 0xEEu);
  // A positive source height from the bottom edge draws upside down.
  pic->Render(strip.dc, 2, 0, 5, 3, 0, 0, pic->widthHimetric(), pic->heightHimetric());
  EXPECT_EQ(strip.get(2, 0), 10u);
}

TEST_F(PictureTest, TransparentGifPixelsLeaveTheDestination) {
  test_support::GifImage im;
  im.width = 3;
  im.height = 1;
  im.indices = {0, 1, 0};
  im.transparent = 1;
  auto pic = picture::LoadPicture(test_support::WriteGif(3, 1, {0xFF0000, 0x00FF00}, {im}));
  ASSERT_TRUE(pic);
  Surface s(3, 1, 32);
  s.fillBytes(0x33);
  pic->Draw(s.dc, 0, 0);
  EXPECT_EQ(s.get(0, 0) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(s.get(1, 0) & 0xFFFFFF, 0x333333u) << "the spare byte of a 32-bit pixel carries nothing";
}

TEST_F(PictureTest, SceneAssetsLoad) {
  auto bmpBytes = ReadFile(kAssets + "image1.bmp");
  auto bmp = picture::LoadPicture(bmpBytes);
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->widthPx(), 711);
  EXPECT_EQ(bmp->heightPx(), 361);
  Surface s(711, 361, 24, true);
  bmp->Draw(s.dc, 0, 0);
  // The file is bottom-up: its first pixel row is the picture's last.
  const uint8_t* last = bmpBytes.data() + 54;
  EXPECT_EQ(s.get(0, 360), uint32_t(last[0] | last[1] << 8 | last[2] << 16));
  const uint8_t* first = bmpBytes.data() + 54 + 2136 * 360;
  EXPECT_EQ(s.get(5, 0), uint32_t(first[15] | first[16] << 8 | first[17] << 16));

  auto jpg = picture::LoadPicture(ReadFile(kAssets + "image2.jpg"));
  ASSERT_TRUE(jpg);
  EXPECT_EQ(jpg->widthPx(), 103);
  EXPECT_EQ(jpg->heightPx(), 159);
  auto gif = picture::LoadPicture(ReadFile(kAssets + "scene.gif"));
  ASSERT_TRUE(gif);
  EXPECT_EQ(gif->widthPx(), 499);
  EXPECT_EQ(gif->heightPx(), 281);
}

TEST_F(PictureTest, BytesThatAreNotAPictureGiveNone) {
  EXPECT_EQ(picture::LoadPicture({}), nullptr);
  EXPECT_EQ(picture::LoadPicture({'h', 'e', 'l', 'l', 'o'}), nullptr);
  test_support::GifImage im;
  im.width = 4;
  im.height = 4;
  im.indices.assign(16, 1);
  const auto gif = test_support::WriteGif(4, 4, {0, 0xFFFFFF}, {im});
  const auto jpg = ReadFile(kAssets + "image2.jpg");
  auto bmp = ReadFile(kAssets + "image1.bmp");
  bmp.resize(2000);
  // Cut short, each is refused, save the GIF that lacks only its trailer: its image is
  // whole. (The sanitizer build also watches these reads.)
  for (const std::vector<uint8_t>* file : {&gif, &jpg, static_cast<const std::vector<uint8_t>*>(&bmp)})
    for (size_t n = 0; n < file->size(); n += file->size() > 500 ? 37 : 1) {
      std::vector<uint8_t> cut(file->begin(), file->begin() + long(n));
      const bool whole = file == &gif && n + 1 == gif.size();
      EXPECT_EQ(picture::LoadPicture(cut) != nullptr, whole) << "cut at " << n << " of " << file->size();
    }
  EXPECT_EQ(picture::LoadPicture(bmp), nullptr) << "pixel data cut short";
}

// A GIF whose image data breaks off: no picture unless asked for, and then the rows
// that run unbroken from the top.
TEST_F(PictureTest, DamagedGifKeepsTheRowsDecodedBeforeTheFault) {
  auto broken = [](int row, bool interlaced) {
    auto codes = test_support::GifBuilder::Codes(std::vector<uint8_t>(32, 1));
    codes[size_t(1 + 4 * row)] = 256;  // a clear code, then one that is not defined yet
    codes[size_t(2 + 4 * row)] = 300;
    test_support::GifBuilder b;
    b.header("GIF89a", 4, 8, 1, {0, 0xFFFFFF}).imageCodes(0, 0, 4, 8, codes, 8, 255, interlaced).trailer();
    return b.bytes;
  };
  EXPECT_EQ(picture::LoadPicture(broken(3, false)), nullptr);
  auto kept = picture::LoadPicture(broken(3, false), 96, picture::Damaged::KeepDecodedRows);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->heightPx(), 8);
  EXPECT_EQ(kept->completeRows(), 3);
  Surface s(4, 8, 8, false, {0, 0xFFFFFF});
  kept->Draw(s.dc, 0, 0);
  EXPECT_EQ(s.get(3, 2), 1u);
  // The row in progress (broken after two of its indices) shows what surrounds the image,
  // as a row never decoded does.
  auto codes = test_support::GifBuilder::Codes(std::vector<uint8_t>(32, 1));
  codes[size_t(1 + 4 * 3 + 2)] = 257;  // the end code
  kept = picture::LoadPicture(test_support::GifBuilder().header("GIF89a", 4, 8, 1, {0, 0xFFFFFF})
                                  .imageCodes(0, 0, 4, 8, codes).trailer().bytes, 96, picture::Damaged::KeepDecodedRows);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->completeRows(), 3);
  kept->Draw(s.dc, 0, 0);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(s.get(x, 3), 0u) << x;
  // Interlaced rows come as 0, 4, 2, 6, 1, ...: broken at the third (row 2), rows 0 and
  // 4 are in, and only row 0 runs unbroken from the top.
  auto interlaced = picture::LoadPicture(broken(2, true), 96, picture::Damaged::KeepDecodedRows);
  ASSERT_TRUE(interlaced);
  EXPECT_EQ(interlaced->completeRows(), 1);
  EXPECT_EQ(picture::LoadPicture(broken(0, false), 96, picture::Damaged::KeepDecodedRows), nullptr) << "not one row";
  auto whole = picture::LoadPicture(test_support::GifBuilder().header("GIF89a", 4, 8, 1).solid(0, 0, 4, 8, 1).trailer().bytes);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->completeRows(), 8);
}

}  // namespace
