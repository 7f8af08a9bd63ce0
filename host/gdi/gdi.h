// host/gdi: a software raster layer standing in for the desktop drawing calls the
// component is written against: device contexts, DIB sections with colour tables,
// block transfers with three raster operations, stretching, brushes and outlines.
//
// Conventions:
// - Handles are opaque pointers; every call checks them against the live-object
//   registry and fails (false / nullptr / 0) on an unknown or deleted handle.
// - Rectangles are half-open: (left, top) is inside, (right, bottom) is not.
// - COLORREF is 0x00BBGGRR; a colour-table entry (RGBQUAD) is 0x00RRGGBB, i.e. the
//   bytes blue, green, red, 0 in memory.
// - A negative extent in a blit covers origin + extent + 1 .. origin and mirrors:
//   StretchBlt(d, 0, 0, w, h, s, w - 1, 0, -w, h, SRCCOPY) flips left to right.
// - Everything runs on one thread; the registry is still locked so that a stray
//   call from another thread cannot corrupt it.
//
// A host program that only places controls on a form calls none of this: the form draws
// itself. A user control of its own paints in its OnPaint through hDC(): make objects
// (CreateSolidBrush, CreateCompatibleDC, CreateDIBSection), draw, then select the old
// bitmap back and delete what it made, in reverse order.
#pragma once

#include <cstdint>

namespace host::gdi {

struct GdiObject;
struct Bitmap;
struct DeviceContext;
struct Brush;

using HGDIOBJ = GdiObject*;
using HBITMAP = Bitmap*;
using HDC = DeviceContext*;
using HBRUSH = Brush*;
using COLORREF = uint32_t;
using RGBQUAD = uint32_t;

constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint32_t SRCAND = 0x008800C6;
constexpr uint32_t SRCPAINT = 0x00EE0086;

// Stretch modes. BLACKONWHITE and COLORONCOLOR both pick the nearest source pixel;
// HALFTONE averages the covered area when shrinking and interpolates bilinearly when
// enlarging (into 24 and 32-bit destinations; indexed destinations take the nearest pixel).
constexpr int BLACKONWHITE = 1;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

enum StockObject : int { WHITE_BRUSH = 0, BLACK_BRUSH = 4, NULL_BRUSH = 5 };

enum class PenStyle { Solid, Dot, Null };

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct Point {
  int32_t x = 0, y = 0;
};

// The 40-byte header of a device-independent bitmap. biHeight > 0 is bottom-up.
struct BitmapInfoHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

// Pixel memory of one DIB section may not pass this many bytes.
constexpr uint64_t kMaxDibBytes = uint64_t{1} << 30;

// Row length in bytes of a DIB: bits per pixel x width, rounded up to 32 bits.
// Returns -1 when the result would not fit a 32-bit signed integer.
int64_t DibStride(int bitCount, int64_t width);

// ---- Device contexts -------------------------------------------------------------
HDC GetDC(void* window);  // nullptr: the screen; it draws nowhere
int ReleaseDC(void* window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);

// ---- Bitmaps --------------------------------------------------------------------
// Creates a DIB section of 1, 8, 24 or 32 bits per pixel. For 1 and 8 bits the colour
// table starts as `colors` (count entries, clipped to the table) and zeros after them;
// a 1-bit table without colours given is black, white. The pixels start as zero.
HBITMAP CreateDIBSection(HDC dc, const BitmapInfoHeader& header, const RGBQUAD* colors,
                         int colorCount, void** bits);
// A DIB section whose pixels live in memory the caller owns and keeps alive longer than
// the bitmap (a window's frame buffer), rows `stride` bytes apart.
HBITMAP CreateDIBSectionOver(const BitmapInfoHeader& header, void* memory, int64_t stride);
// Selects a bitmap into a memory DC and returns the one it replaces (nullptr on failure,
// e.g. the bitmap is selected into another DC).
HBITMAP SelectObject(HDC dc, HBITMAP bitmap);
// Deletes a bitmap or brush. A bitmap still selected into a DC is not deleted (false).
bool DeleteObject(HGDIOBJ object);
inline bool DeleteObject(HBITMAP b) { return DeleteObject(reinterpret_cast<HGDIOBJ>(b)); }
inline bool DeleteObject(HBRUSH b) { return DeleteObject(reinterpret_cast<HGDIOBJ>(b)); }

// Sets entries start .. start + count - 1 of the colour table of the bitmap selected
// into dc, clipped to its table; returns how many were set.
int SetDIBColorTable(HDC dc, int start, int count, const RGBQUAD* colors);
int GetDIBColorTable(HDC dc, int start, int count, RGBQUAD* colors);
// With bits == nullptr and header->biBitCount == 0: fills in width, height (negative
// for top-down), bit count and image size of the bitmap. Returns 0 on failure.
int GetDIBits(HDC dc, HBITMAP bitmap, uint32_t startScan, uint32_t lines, void* bits,
              BitmapInfoHeader* header, uint32_t usage);
HBITMAP GetCurrentBitmap(HDC dc);

// ---- Blits ----------------------------------------------------------------------
bool BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, uint32_t rop);
bool StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw,
                int sh, uint32_t rop);
// Draws the picture selected into `src` through `mask` in one pass: the same result as
// StretchBlt of `mask` with SRCAND followed by StretchBlt of the picture with SRCPAINT,
// with the same rectangles and the destination's stretch mode, as a transparent picture
// is drawn over a background (the mask white where the background shows through, the
// picture black there). The mask is read at the picture's coordinates, as if it were
// selected into `src`. A null mask stands for the picture itself, which makes the
// result a plain SRCCOPY. Equal extents give a BitBlt. Fastest when the mask has the
// picture's size and the destination has 24 or 32 bits.
bool MaskedStretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw,
                      int sh, HBITMAP mask);
// The same over a solid background instead of the destination's pixels: every pixel the
// blit draws becomes (background AND mask) OR picture, so the destination is written and
// never read. Where the source rectangle lies inside the picture this equals FillRect of
// the destination rectangle with a brush of `background` (0x00BBGGRR; resolve a system
// colour first) followed by MaskedStretchBlt; pixels whose source would lie outside the
// picture are left as they are. Without a mask the background does not show and the
// result is a plain SRCCOPY.
bool MaskedStretchBltOnColor(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy,
                             int sw, int sh, HBITMAP mask, COLORREF background);
// The same for an indexed picture that is its own mask: the mask is the picture's pixels
// read through `maskColors` (entries 0 .. maskColorCount - 1; the picture's own entries
// after them), as if that table were loaded into the picture for the SRCAND blit and its
// own table loaded back for the SRCPAINT one. The picture's table is left as it was.
bool MaskedStretchBltByTable(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy,
                             int sw, int sh, const RGBQUAD* maskColors, int maskColorCount);
int SetStretchBltMode(HDC dc, int mode);  // returns the previous mode, 0 on failure
int GetStretchBltMode(HDC dc);
bool SetBrushOrgEx(HDC dc, int x, int y, Point* previous);

// ---- Brushes, fills and outlines ----------------------------------------------
HBRUSH CreateSolidBrush(COLORREF color);
HGDIOBJ GetStockObject(int which);
inline HBRUSH GetStockBrush(int which) { return reinterpret_cast<HBRUSH>(GetStockObject(which)); }
bool FillRect(HDC dc, const Rect* rect, HBRUSH brush);
// Outline of (left, top) .. (right - 1, bottom - 1) in the DC's pen; never filled.
bool Rectangle(HDC dc, int left, int top, int right, int bottom);
bool SetDCPen(HDC dc, PenStyle style, COLORREF color);
COLORREF GetSysColor(int index);
bool SetRect(Rect* rect, int left, int top, int right, int bottom);

// ---- Host-side extensions (not used by the component) -------------------------
// A DC whose origin and clip stand for a child's area of a window's back buffer.
bool SetViewportOrgEx(HDC dc, int x, int y, Point* previous);
bool SetClipRect(HDC dc, const Rect* clip);  // nullptr: no clip beyond the bitmap
// Number of live (non-stock) GDI objects: DCs, bitmaps, brushes.
int LiveObjectCount();

// Direct access for the host layers (text drawing, presenting, snapshots).
struct BitmapView {
  uint8_t* bits = nullptr;   // first byte of the pixel memory
  int width = 0, height = 0; // height always positive
  int bitCount = 0;
  int64_t stride = 0;        // bytes per row
  bool topDown = false;
  const RGBQUAD* colors = nullptr;  // colour table (1 and 8 bits)
  uint8_t* row(int y) const {       // y counted from the top
    return bits + stride * (topDown ? y : height - 1 - y);
  }
};
bool ViewBitmap(HBITMAP bitmap, BitmapView* view);
// The DC's drawing geometry: selected bitmap, origin and effective clip in bitmap pixels.
bool GetDCTarget(HDC dc, BitmapView* view, Point* origin, Rect* clip);

}  // namespace host::gdi
