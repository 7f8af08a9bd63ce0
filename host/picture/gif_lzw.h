// host/picture: the LZW decoder of GIF image data. It writes palette indices straight
// into the caller's rows (a picture's bitmap, a band of a frame strip), interlaced or
// not, without a line buffer, and reads damaged data exactly as giflib reads it row by
// row, so that a picture or a frame keeps the same rows whichever decoder made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace host::picture {

// Where an image's indices go: `height` rows of `width` bytes, row y (counted from the
// top) at row0 + y * stride. A bottom-up DIB, whose top row is last in memory, has a
// negative stride.
struct IndexRows {
  uint8_t* row0 = nullptr;
  std::ptrdiff_t stride = 0;
  int width = 0;
  int height = 0;
  // Interlaced data sends every 8th row from 0, then every 8th from 4, every 4th from 2
  // and every 2nd from 1.
  bool interlaced = false;
  // Rows the destination holds from the top, when fewer than `height`: the rows below
  // are decoded (the data's verdict needs them) but written nowhere.
  int rowsHeld = -1;
};

// How far an image's data took it.
struct LzwOutcome {
  // Rows holding all their indices, counted in the order the data sends them.
  int rowsSent = 0;
  // Rows from the top holding all their indices: every row of a complete image; where
  // the data broke off, those that run unbroken from row 0 (rows an interlaced image had
  // reached further down are left out).
  int completeRows = 0;
  // Every row decoded and the data sub-blocks closed by their terminator.
  bool complete = false;
  // Bytes of the data up to and with its block terminator; 0 without one.
  size_t end = 0;
};

// What the data's end means when the sub-blocks meet it exactly.
enum class DataEnd {
  Cut,         // the stream breaks off there: the block terminator is missing
  Terminator,  // the data is a span the stream ended after its last sub-block: complete
};

// Decodes one image's data: the LZW minimum code size byte, then data sub-blocks (a
// length byte and that many bytes each, a zero length closing them), possibly cut short
// anywhere. Damaged data gives what giflib gives when asked for the image's rows one at a
// time: a row counts only once every index in it is decoded; an end code or data that
// runs out before the last pixel, a code that the table cannot resolve, a sub-block that
// claims more bytes than follow, or a minimum code size above 8 stop the image; codes past
// the next free table entry resolve as giflib resolves them; codes after the last pixel
// are ignored, but the sub-blocks after it must still reach their terminator, or the last
// row sent does not count.
//
// Writes only inside the rows; where the data breaks off, the row in progress holds part
// of its indices (FillRowsNotSent tidies that). Writes no state shared between decoders:
// each thread uses its own (ForThisThread).
class GifLzwDecoder {
 public:
  GifLzwDecoder();
  ~GifLzwDecoder();
  GifLzwDecoder(const GifLzwDecoder&) = delete;
  GifLzwDecoder& operator=(const GifLzwDecoder&) = delete;

  LzwOutcome Decode(std::span<const uint8_t> data, const IndexRows& out, DataEnd end = DataEnd::Cut);

  // The calling thread's decoder; its tables are made once, on first use.
  static GifLzwDecoder& ForThisThread();

 private:
  struct Tables;
  struct Run;
  std::unique_ptr<Tables> tables_;
};

// Where row y comes in the order the data sends the rows.
int RowOrder(int height, bool interlaced, int y);
// Rows that run unbroken from the top once the first `sent` rows in order are in.
int RowsFromTop(int height, bool interlaced, int sent);
// Fills every row of `out` (that it holds) not among the first `sent` in order with `value`.
void FillRowsNotSent(const IndexRows& out, int sent, uint8_t value);

}  // namespace host::picture
