// host/picture: the standard picture object. It knows its size in pixels and in
// HIMETRIC (0.01 mm, at the DPI it was loaded for), renders into a device context from a
// source rectangle given in HIMETRIC, and keeps the file bytes it was made from.
//
// A host program gets one from LoadPicture(file bytes) and hands it to a control
// (ucAniGIF::AnimatedGIF takes a GIF picture's bytes as its animation) or draws it with
// Draw(); the control's AnimatedGIF() getter gives the frame on show as one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/gdi/gdi.h"

namespace host::picture {

enum class Format { Gif, Jpeg, Bmp };

// What to make of a GIF whose image data breaks off part-way (a bad code, a cut file):
// no picture, or the picture with the rows decoded before the fault.
enum class Damaged { Refuse, KeepDecodedRows };

class Picture {
 public:
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  Format format() const { return format_; }
  int widthPx() const { return width_; }
  int heightPx() const { return height_; }
  // Size in HIMETRIC: pixels x 2540 / DPI, rounded.
  int32_t widthHimetric() const;
  int32_t heightHimetric() const;
  const std::vector<uint8_t>& bytes() const { return bytes_; }

  // Draws the source rectangle (HIMETRIC; y runs upwards from the bottom edge, so a
  // negative source height with ySrc = the height draws the picture upright) into the
  // destination rectangle (pixels of dc). Transparent GIF pixels leave dc unchanged.
  bool Render(gdi::HDC dc, int x, int y, int cx, int cy, int32_t xSrc, int32_t ySrc,
              int32_t cxSrc, int32_t cySrc) const;
  // Draws the whole picture upright at its natural size.
  bool Draw(gdi::HDC dc, int x, int y) const;

  // Colour table and palette indices of an indexed picture (GIF, 8-bit BMP).
  bool indexed() const { return bitCount_ == 8; }
  int transparentIndex() const { return transparent_; }

  // Rows from the top that hold what the file says: heightPx(), unless the picture is
  // a GIF kept although its image data broke off (Damaged::KeepDecodedRows).
  int completeRows() const { return completeRows_; }

 private:
  friend std::unique_ptr<Picture> LoadPicture(std::vector<uint8_t>, int, Damaged);
  friend class Builder;
  Picture() = default;
  Format format_ = Format::Bmp;
  int width_ = 0, height_ = 0, dpi_ = 96, bitCount_ = 24;
  int transparent_ = -1;
  int completeRows_ = 0;
  gdi::HBITMAP image_ = nullptr;  // top-down DIB; transparent pixels black when masked
  gdi::HBITMAP mask_ = nullptr;   // 1 bit, white = transparent; only for transparent GIFs
  std::vector<uint8_t> bytes_;
};

// Loads a GIF (first image), JPEG or BMP (8 or 24 bits, uncompressed). Anything else,
// or damaged data, gives nullptr; with Damaged::KeepDecodedRows a GIF image that broke
// off after at least one row gives a picture whose completeRows() says how far it got.
// The picture keeps the bytes it was made from (moved in when the caller hands them over).
std::unique_ptr<Picture> LoadPicture(std::vector<uint8_t> bytes, int dpi = 96, Damaged damaged = Damaged::Refuse);

}  // namespace host::picture
