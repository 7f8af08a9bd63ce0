#include "tools/anigif/inspect.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "anigif/core/internals.h"
#include "tools/anigif/stream_walk.h"

namespace anigif_tool {

using anigif::Inside;

namespace {

constexpr const char* kNoFrame = "damaged GIF: no frame could be decoded";

// The same frame before and after decoding: the decoder changes only its height (to the
// rows it could decode) and its offset (to its place in the frame strip).
bool SameFrame(const anigif::GifFrame& decoded, const anigif::GifFrame& parsed) {
  return decoded.left == parsed.left && decoded.top == parsed.top && decoded.width == parsed.width &&
         decoded.height <= parsed.height && decoded.delay == parsed.delay && decoded.disposal == parsed.disposal &&
         decoded.transparentFlag == parsed.transparentFlag && decoded.transparentIndex == parsed.transparentIndex &&
         decoded.colorTable == parsed.colorTable;
}

// Pixels of decoded frame k whose index has no entry in its colour table. The strip
// holds every frame's indices side by side, frame k's band from its offset; DIB rows
// are bottom-up.
int64_t IndicesBeyondTable(Inside& in, int32_t k) {
  const anigif::GifFrame& f = in.frames(k);
  if (f.colorTable < 0 || size_t(f.colorTable) >= in.colorTables.size() || f.width <= 0 || f.height <= 0) return 0;
  const uint32_t entries = in.colorTables[size_t(f.colorTable)][256];
  if (entries >= 256 || !in.frameStrip.bits) return 0;
  host::gdi::BitmapInfoHeader strip;
  if (!host::gdi::GetDIBits(in.frameStrip.hdc, in.frameStrip.hBitmap, 0, 0, nullptr, &strip, 0)) return 0;
  const int32_t rows = std::abs(strip.biHeight);
  if (strip.biBitCount != 8 || int64_t(f.offset) + f.width > strip.biWidth || f.height > rows) return 0;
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

std::string ParseStream(anigif::ucAniGIF& gif, std::vector<uint8_t> bytes, StreamFacts& facts) {
  Inside in(gif);
  facts = {};
  facts.sizeBytes = int64_t(bytes.size());
  const StreamWalk walk = WalkStream(bytes.data(), bytes.size());
  // As the load routine prepares the parse.
  in.ReleaseAnimation();
  in.gifBytes.assign(1, std::move(bytes));
  in.screenWidth = in.screenHeight = in.loopCount = 0;
  in.powersOfTwo.resize(9);
  for (size_t k = 0; k < 9; ++k) in.powersOfTwo[k] = uint32_t(1) << k;
  const int32_t count = in.ParseGif();
  if (count == 0) {
    in.gifBytes.erase();
    in.ReleaseAnimation();
    return WhyNoFrame(walk);
  }
  facts.width = in.screenWidth;
  facts.height = in.screenHeight;
  facts.loopCount = in.loopCount;
  // Before any pass is played, the passes left are those the component will play.
  facts.passes = std::min(in.loopCount, int32_t(INT16_MAX));
  std::vector<int64_t> starts;
  std::vector<int32_t> firstUse(in.colorTables.size(), 0);
  for (int32_t k = 1; k <= count; ++k) {
    const anigif::GifFrame& f = in.frames(k);
    facts.frames.push_back({f.left, f.top, f.width, f.height, in.FrameInterval(k), f.delay, f.disposal,
                            f.transparentFlag ? int32_t(f.transparentIndex) : -1, f.colorTable, false});
    starts.push_back(int64_t(in.imageSpans(k).start) - 1);
    if (f.colorTable >= 0 && size_t(f.colorTable) < firstUse.size() && firstUse[size_t(f.colorTable)] == 0)
      firstUse[size_t(f.colorTable)] = k;
  }
  // The global table whenever the stream has one; a local table only where a frame that
  // was kept brings it (a table read just before the stream broke off belongs to none).
  for (size_t t = 0; t < in.colorTables.size(); ++t) {
    const anigif::ColorTable& table = in.colorTables[t];
    const uint32_t entries = std::min<uint32_t>(table[256], 256);
    if (t == 0 ? entries > 0 : firstUse[t] > 0)
      facts.tables.push_back({int32_t(t), t == 0 ? 0 : firstUse[t], {table.begin(), table.begin() + entries}});
  }
  AddWalkFacts(walk, starts, facts);
  AddIndexWarnings(facts);
  return "";
}

std::string Decode(anigif::ucAniGIF& gif, StreamFacts& facts) {
  Inside in(gif);
  std::vector<anigif::GifFrame> parsed(in.frames.raw().begin(), in.frames.raw().end());
  in.LoadGifBytes();
  const int32_t count = gif.FrameCount();
  if (count == 0) return kNoFrame;
  // Frames the decoder left out are gone from the records; the others keep their order.
  std::vector<int32_t> dropped, beyond;
  std::vector<FrameFacts> played;
  int32_t k = 1;
  for (size_t i = 0; i < parsed.size(); ++i) {
    if (k > count || !SameFrame(in.frames(k), parsed[i])) {
      dropped.push_back(int32_t(i + 1));
      continue;
    }
    const anigif::GifFrame& f = in.frames(k);
    if (f.height < parsed[i].height)
      facts.warnings.push_back("frame " + std::to_string(k) + ": its image data breaks off after " +
                               std::to_string(f.height) + " of " + std::to_string(parsed[i].height) + " rows");
    if (IndicesBeyondTable(in, k) > 0) beyond.push_back(k);
    if (i < facts.frames.size()) played.push_back(facts.frames[i]);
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
