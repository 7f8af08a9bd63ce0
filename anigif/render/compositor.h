// The compositor: the canvas holds the logical screen after the frames shown so far,
// following the disposal rules, with a 1-bit mask (white = transparent). Where the mask
// is transparent the image is black, so that the canvas can be drawn with AND (mask)
// then OR (image). The steps work on records they are handed: the control hands its
// own canvas and strip, the frames library one of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "anigif/core/array1.h"
#include "anigif/core/records.h"
#include "host/gdi/gdi.h"

namespace anigif {

// Row length of a DIB in bytes: bits x width rounded up to 32 bits. Raises the overflow
// error when the arithmetic leaves the signed 32-bit range.
int32_t DibRowBytes(uint8_t bitCount, int32_t width);

// Whether frames are drawn through a canvas (they build on each other: more than one
// frame, not all disposed to the background), and whether it needs a mask.
struct CanvasChoice {
  bool canvas = false;
  bool mask = false;
};
CanvasChoice ChooseCanvas(const Array1<GifFrame>& frames, int32_t count, int32_t screenWidth, int32_t screenHeight);

// A black canvas of the screen's size, transparent where it has a mask.
bool CreateCanvasBitmaps(Canvas& canvas, int32_t width, int32_t height, bool withMask);

struct Compositor {
  Canvas& canvas;
  host::gdi::Rect& drawn;  // drawn since the canvas was last cleared; empty when right <= left
  int32_t width, height;   // the logical screen
  host::gdi::HDC strip;    // the frames' indices, each frame's band at its offset
  std::vector<uint32_t>& maskTable;  // 256 black entries
  int32_t& loadedTable;    // the colour table the strip holds now; -1 when none of them

  // Before frame f (number frameIndex) is drawn into the canvas: frame 1 starts from a
  // clear canvas, a frame that restores to previous saves the area it covers, and the
  // mask takes the frame's opaque pixels.
  void Prepare(int32_t frameIndex, const GifFrame& f, std::vector<uint8_t>& savedMask, std::vector<uint8_t>& savedImage);
  // After frame f was shown: its area cleared to transparent (disposal 2) or put back
  // as it was before (3).
  void Dispose(const GifFrame& f, const std::vector<uint8_t>& savedMask, const std::vector<uint8_t>& savedImage);
  // Frame f's indices through its colour table onto dc at rect (stretched when asked,
  // in whatever stretch mode dc has); its transparent pixels leave dc as it is.
  void Draw(host::gdi::HDC dc, const GifFrame& f, ColorTable& table, bool stretch, DrawRect rect);
  // All 256 entries go in, not only the table's own: an index past the table must find
  // black there, not whatever colour an earlier table left at that entry.
  void LoadColorTable(const uint32_t* entries);
};

}  // namespace anigif
