// Internal object model of host/gdi, shared by its translation units only.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "host/gdi/gdi.h"

namespace host::gdi {

enum class Kind : uint8_t { Bitmap, DC, Brush };

struct GdiObject {
  explicit GdiObject(Kind k, bool stock = false) : kind(k), isStock(stock) {}
  virtual ~GdiObject() = default;
  Kind kind;
  bool isStock;
};

struct Bitmap : GdiObject {
  Bitmap() : GdiObject(Kind::Bitmap) {}
  ~Bitmap() override;
  int width = 0;
  int height = 0;  // always positive
  int bitCount = 0;
  int64_t stride = 0;
  bool topDown = false;
  uint8_t* bits = nullptr;
  bool ownsBits = true;
  void* allocation = nullptr;  // what was allocated for bits that the bitmap owns
  size_t mappedBytes = 0;      // not 0: the allocation is a mapping of its own, this long
  std::array<RGBQUAD, 256> colors{};
  int colorCount = 0;  // entries in the table: 2 for 1 bit, 256 for 8 bits, else 0
  DeviceContext* selectedInto = nullptr;

  uint8_t* row(int y) const { return bits + stride * (topDown ? y : height - 1 - y); }
  BitmapView view() const {
    return {bits, width, height, bitCount, stride, topDown, colors.data()};
  }
};

struct DeviceContext : GdiObject {
  DeviceContext() : GdiObject(Kind::DC) {}
  bool isScreen = false;
  Bitmap* bitmap = nullptr;
  int stretchMode = BLACKONWHITE;
  Point brushOrigin{};
  Point origin{};
  bool hasClip = false;
  Rect clip{};
  PenStyle penStyle = PenStyle::Solid;
  COLORREF penColor = 0;
};

struct Brush : GdiObject {
  explicit Brush(COLORREF c, bool stock = false, bool hollow = false)
      : GdiObject(Kind::Brush, stock), color(c), isNull(hollow) {}
  COLORREF color;
  bool isNull;
};

// Registry of live objects. Lookups return nullptr for unknown handles or a wrong kind.
std::mutex& RegistryMutex();
bool IsLive(const GdiObject* object);
DeviceContext* AsDC(HDC dc);
Bitmap* AsBitmap(HBITMAP bitmap);
Brush* AsBrush(HBRUSH brush);

// The part of a DC's bitmap that drawing may touch, in bitmap pixels (half-open).
Rect DrawableArea(const DeviceContext& dc);

inline RGBQUAD ColorRefToQuad(COLORREF c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// The value a colour takes in a bitmap of the given format, and a run of it written
// into row y (counted from the top), columns x0 .. x1 - 1.
uint32_t PixelValue(const Bitmap& b, COLORREF color);
void FillSpan(Bitmap& b, int y, int x0, int x1, uint32_t v);

// Nearest entry of a colour table to a colour (0x00RRGGBB): an exact match first (the
// lowest index), else the smallest squared distance, lowest index on ties.
int NearestIndex(const RGBQUAD* table, int count, RGBQUAD color);

}  // namespace host::gdi
