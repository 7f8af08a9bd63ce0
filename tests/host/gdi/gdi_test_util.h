// Helpers for host/gdi tests: bitmaps in a DC, raw pixel access, ASCII pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/gdi/gdi.h"

namespace gdi_test {

using namespace host::gdi;

// A DIB section selected into its own memory DC; freed in reverse order of creation.
struct Surface {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HBITMAP previous = nullptr;
  BitmapView view;

  Surface(int width, int height, int bitCount, bool topDown = false,
          std::vector<RGBQUAD> colors = {}) {
    dc = CreateCompatibleDC(nullptr);
    BitmapInfoHeader h;
    h.biWidth = width;
    h.biHeight = topDown ? -height : height;
    h.biBitCount = uint16_t(bitCount);
    void* bits = nullptr;
    bitmap = CreateDIBSection(dc, h, colors.empty() ? nullptr : colors.data(), int(colors.size()), &bits);
    EXPECT_NE(bitmap, nullptr);
    previous = SelectObject(dc, bitmap);
    ViewBitmap(bitmap, &view);
  }
  ~Surface() {
    SelectObject(dc, previous);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // Raw pixel value: index for 1 and 8 bits, 0x00RRGGBB for 24 and 32 bits.
  uint32_t get(int x, int y) const {
    const uint8_t* r = view.row(y);
    switch (view.bitCount) {
      case 1: return (r[x >> 3] >> (7 - (x & 7))) & 1;
      case 8: return r[x];
      case 24: return r[3 * x] | r[3 * x + 1] << 8 | uint32_t(r[3 * x + 2]) << 16;
      default: { uint32_t v; std::memcpy(&v, r + 4 * x, 4); return v; }
    }
  }
  void set(int x, int y, uint32_t v) {
    uint8_t* r = view.row(y);
    switch (view.bitCount) {
      case 1: {
        uint8_t bit = uint8_t(0x80 >> (x & 7));
        r[x >> 3] = uint8_t(v & 1 ? r[x >> 3] | bit : r[x >> 3] & ~bit);
        break;
      }
      case 8: r[x] = uint8_t(v); break;
      case 24: r[3 * x] = uint8_t(v); r[3 * x + 1] = uint8_t(v >> 8); r[3 * x + 2] = uint8_t(v >> 16); break;
      default: std::memcpy(r + 4 * x, &v, 4);
    }
  }
  // Colour (0x00RRGGBB) of a pixel, through the colour table for indexed bitmaps.
  uint32_t color(int x, int y) const {
    uint32_t v = get(x, y);
    return view.bitCount <= 8 ? view.colors[v] & 0x00FFFFFF : v & 0x00FFFFFF;
  }
  // Fills the whole pixel memory, padding included, with one byte.
  void fillBytes(uint8_t b) { std::memset(view.bits, b, size_t(view.stride) * view.height); }
  int width() const { return view.width; }
  int height() const { return view.height; }
};

// Draws rows of characters into an indexed surface: '0'-'9' and 'a'-'f' are indices,
// '.' is 0 and '#' is 1.
inline void Draw(Surface& s, const std::vector<std::string>& rows) {
  for (int y = 0; y < int(rows.size()); ++y)
    for (int x = 0; x < int(rows[size_t(y)].size()); ++x) {
      char c = rows[size_t(y)][size_t(x)];
      uint32_t v = c == '.' ? 0 : c == '#' ? 1 : (c <= '9' ? uint32_t(c - '0') : uint32_t(c - 'a' + 10));
      s.set(x, y, v);
    }
}

// Reads an indexed surface back in the same notation (1-bit: '.' and '#').
inline std::vector<std::string> Read(const Surface& s) {
  std::vector<std::string> rows;
  for (int y = 0; y < s.height(); ++y) {
    std::string r;
    for (int x = 0; x < s.width(); ++x) {
      uint32_t v = s.get(x, y);
      if (s.view.bitCount == 1) r += v ? '#' : '.';
      else r += "0123456789abcdef"[v & 15];
    }
    rows.push_back(r);
  }
  return rows;
}

// Every test leaves no GDI object behind.
class GdiTest : public ::testing::Test {
 protected:
  void SetUp() override { baseline_ = LiveObjectCount(); }
  void TearDown() override { EXPECT_EQ(LiveObjectCount(), baseline_) << "GDI objects leaked"; }

 private:
  int baseline_ = 0;
};

}  // namespace gdi_test
