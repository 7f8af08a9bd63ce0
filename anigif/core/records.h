// The records the control keeps its state in (state.h), as the parser, the frame decoder
// and the compositor fill and read them. Not installed: a program that hosts the control
// never sees them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "host/gdi/gdi.h"

namespace anigif {

struct GifFrame {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t delay = 0;  // ms
  int32_t colorTable = 0;
  int32_t offset = 0;
  uint8_t transparentIndex = 0;
  uint8_t transparentFlag = 0;
  uint8_t disposal = 0;
};

struct ImageSpan {
  int32_t length = 0;
  int32_t start = 0;
};

// Entries 0..255 as 0x00RRGGBB (so that a column goes to SetDIBColorTable unchanged);
// entry 256 holds the table's entry count.
using ColorTable = std::array<uint32_t, 257>;

struct ColorTableStore {
  int32_t count = 0;
  std::vector<ColorTable> tables;
};

struct FrameStrip {
  host::gdi::HDC hdc = nullptr;
  host::gdi::HBITMAP hBitmap = nullptr;
  uint8_t* bits = nullptr;
  host::gdi::HBITMAP hOldBitmap = nullptr;
};

struct Canvas {
  host::gdi::HDC hdc = nullptr;
  host::gdi::HBITMAP hBitmap = nullptr;
  uint8_t* bits = nullptr;
  host::gdi::HBITMAP hOldBitmap = nullptr;
  host::gdi::HBITMAP hMaskBitmap = nullptr;
  uint8_t* maskBits = nullptr;
};

// Where a frame is drawn: left, top and the two extents (not the far edges).
struct DrawRect {
  int32_t left, top, width, height;
};

}  // namespace anigif
