#include "tools/anigif/inspect.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "anigif/core/internals.h"

namespace anigif_tool {

using anigif::Inside;

namespace {

// The same frame before and after decoding: the decoder changes only its height (to the
// rows it could decode) and its offset (to its place in the frame strip).
bool SameFrame(const anigif::GifFrame& decoded, const FrameFacts& parsed) {
  return decoded.left == parsed.left && decoded.top == parsed.top && decoded.width == parsed.width &&
         decoded.height <= parsed.height && decoded.delay == parsed.fileDelayMs && decoded.disposal == parsed.disposal &&
         (decoded.transparentFlag ? int32_t(decoded.transparentIndex) : -1) == parsed.transparentIndex &&
         decoded.colorTable == parsed.colorTable;
}

// Pixels of decoded frame k whose index has no entry in its colour table. When the
// whole animation is decoded at once (a strip `wholeWidth` wide), the strip holds every
// frame's indices side by side, frame k's band from its offset; DIB rows are bottom-up.
int64_t IndicesBeyondTable(Inside& in, int32_t k, int64_t wholeWidth) {
  const anigif::GifFrame& f = in.frames(k);
  if (f.colorTable < 0 || size_t(f.colorTable) >= in.colorTables.size() || f.width <= 0 || f.height <= 0) return 0;
  const uint32_t entries = in.colorTables[size_t(f.colorTable)][256];
  if (entries >= 256 || !in.frameStrip.bits) return 0;
  host::gdi::BitmapInfoHeader strip;
  if (!host::gdi::GetDIBits(in.frameStrip.hdc, in.frameStrip.hBitmap, 0, 0, nullptr, &strip, 0)) return 0;
  const int32_t rows = std::abs(strip.biHeight);
  if (strip.biBitCount != 8 || strip.biWidth != std::max<int64_t>(wholeWidth, 1) ||
      int64_t(f.offset) + f.width > strip.biWidth || f.height > rows)
    return 0;
  const size_t rowBytes = size_t(anigif::DibRowBytes(8, strip.biWidth));
  const int32_t transparent = f.transparentFlag ? f.transparentIndex : -1;
  int64_t beyond = 0;
  for (int32_t y = 0; y < f.height; ++y) {
    const uint8_t* row = in.frameStrip.bits + size_t(strip.biHeight > 0 ? rows - 1 - y : y) * rowBytes + size_t(f.offset);
    for (int32_t x = 0; x < f.width; ++x) beyond += row[x] >= entries && row[x] != transparent;
  }
  return beyond;
}

}  // namespace

std::string Decode(anigif::ucAniGIF& gif, anigif::Array1<uint8_t> stream, StreamFacts& facts) {
  Inside in(gif);
  in.gifBytes = std::move(stream);
  in.LoadGifBytes();
  const int32_t count = gif.FrameCount();
  if (count == 0) return "damaged GIF: no frame could be decoded";
  int64_t wholeWidth = 0;
  for (const FrameFacts& f : facts.frames) wholeWidth += f.width;
  // Frames the decoder left out are gone from the records; the others keep their order.
  std::vector<int32_t> dropped, beyond;
  std::vector<FrameFacts> played;
  int32_t k = 1;
  for (size_t i = 0; i < facts.frames.size(); ++i) {
    const FrameFacts& parsed = facts.frames[i];
    if (k > count || !SameFrame(in.frames(k), parsed)) {
      dropped.push_back(int32_t(i + 1));
      continue;
    }
    const anigif::GifFrame& f = in.frames(k);
    if (f.height < parsed.height)
      facts.warnings.push_back("frame " + std::to_string(k) + ": its image data breaks off after " +
                               std::to_string(f.height) + " of " + std::to_string(parsed.height) + " rows");
    if (IndicesBeyondTable(in, k, wholeWidth) > 0) beyond.push_back(k);
    played.push_back(parsed);
    ++k;
  }
  if (!dropped.empty())
    facts.warnings.push_back(FrameList(dropped) + " of the stream cannot be decoded and " +
                             (dropped.size() == 1 ? "is" : "are") + " left out");
  if (!beyond.empty())
    facts.warnings.push_back(FrameList(beyond) + ": pixels with an index beyond the colour table (drawn black)");
  facts.frames = std::move(played);
  return "";
}

DisposedArea::DisposedArea(anigif::ucAniGIF& gif, int32_t k) : gif_(gif) {
  Inside in(gif);
  // Frame 1 starts from a cleared canvas whichever way it is painted.
  if (k <= 1 || k > gif.FrameCount() || !in.canvas.hBitmap) return;
  const anigif::GifFrame& f = in.frames(k);
  if (f.disposal != 2 || f.width <= 0 || f.height <= 0) return;
  const int64_t H = in.screenHeight;
  const int64_t top = std::clamp<int64_t>(f.top, 0, H), bottom = std::clamp<int64_t>(int64_t(f.top) + f.height, 0, H);
  if (bottom <= top) return;
  // Canvas rows are stored bottom-up: image rows top .. bottom - 1 are the DIB rows
  // H - bottom .. H - 1 - top. Whole rows are kept; the frame's columns lie within.
  firstRow_ = int32_t(H - bottom);
  rows_ = int32_t(bottom - top);
  const size_t imageRow = size_t(anigif::DibRowBytes(24, in.screenWidth));
  const uint8_t* image = in.canvas.bits + size_t(firstRow_) * imageRow;
  image_.assign(image, image + size_t(rows_) * imageRow);
  if (in.canvas.maskBits) {
    const size_t maskRow = size_t(anigif::DibRowBytes(1, in.screenWidth));
    const uint8_t* mask = in.canvas.maskBits + size_t(firstRow_) * maskRow;
    mask_.assign(mask, mask + size_t(rows_) * maskRow);
  }
}

void DisposedArea::restore() {
  if (rows_ == 0) return;
  Inside in(gif_);
  const size_t imageRow = size_t(anigif::DibRowBytes(24, in.screenWidth));
  std::memcpy(in.canvas.bits + size_t(firstRow_) * imageRow, image_.data(), image_.size());
  if (!mask_.empty() && in.canvas.maskBits) {
    const size_t maskRow = size_t(anigif::DibRowBytes(1, in.screenWidth));
    std::memcpy(in.canvas.maskBits + size_t(firstRow_) * maskRow, mask_.data(), mask_.size());
  }
}

}  // namespace anigif_tool
