// The GIF stream parser: one walk over a stream that records every frame, where its
// image lies and the colour tables, without decoding pixels. The control runs it over
// its stream at every load; the frames library and the tool run it over any stream, and
// read the facts the control itself has no use for beside the records.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "anigif/core/array1.h"
#include "anigif/core/records.h"

namespace anigif {

// How a walk over a stream ended.
enum class StreamEnd {
  Trailer,        // the trailer, 0x3B
  EndOfData,      // the bytes ran out first (a stream cut short, or one without a trailer)
  NotABlock,      // a byte that starts no block
  ImageTooLarge,  // an image that declares more area than its data could ever fill
  TooManyFrames,  // more images than the 16-bit frame count can number
  NotAGif,        // the signature is not GIF87a or GIF89a (any case)
  NoColorTable,   // an image without any colour table
  Stopped,        // the caller's stop flag was raised
};

// What the stream says that playing it does not need.
struct StreamFacts {
  std::string signature;  // as written, e.g. "GIF89a"
  int32_t declaredWidth = 0, declaredHeight = 0;  // the logical screen of the header
  uint8_t screenPacked = 0, backgroundIndex = 0, aspect = 0;
  bool loopExtension = false;  // a NETSCAPE2.0 block gave the loop count
  std::vector<uint8_t> interlaced;     // per stored frame
  std::vector<int32_t> dataBytes;      // per stored frame: the bytes of its image data
  std::vector<std::string> comments;
  std::vector<std::string> applications;  // identifiers and authentication codes, as written
  std::vector<uint8_t> otherExtensions;   // labels of extensions neither of the above nor 0xF9
  StreamEnd end = StreamEnd::EndOfData;
  int32_t endPosition = 0;  // 1-based position where the walk stopped
  // The frames the walk stored: the count it returns, or, where an image without any
  // colour table makes the stream unusable (0 returned), the frames before that image.
  int32_t framesRead = 0;
  // The image the walk stopped in, not stored (cut short, larger than its data could
  // fill, without any colour table): where its descriptor starts (0: the walk stopped
  // elsewhere), the descriptor as far as it was read, and its interlace flag.
  int32_t endImageAt = 0;
  GifFrame endImage;
  bool endImageInterlaced = false;
};

// Everything one walk yields. Frames and spans are numbered from 1.
struct ParsedStream {
  Array1<GifFrame> frames;
  Array1<ImageSpan> imageSpans;  // may hold more slots than frames
  std::vector<ColorTable> colorTables;
  int32_t colorTableCount = 0;  // the number of local tables stored
  int32_t screenWidth = 0, screenHeight = 0;  // the extent of the frames
  int32_t loopCount = 0;
  StreamFacts facts;
};

// Walks the stream held at positions 1 .. ubound of `bytes` (a stream given with another
// lower bound is read from position 1 all the same). Returns the number of frames stored;
// 0 when the stream is unusable (wrong signature, an image without any colour table, no
// image at all). A walk may take seconds (a block of millions of tiny sub-blocks): on
// another thread, `stop` is looked at every few thousand blocks, and once it is raised
// the walk ends as Stopped, with no frame.
int32_t ParseGifStream(const Array1<uint8_t>& bytes, ParsedStream& out, const std::atomic<bool>* stop = nullptr);

class ucAniGIF;

// A stream walked ahead of its load, say on a worker thread while the loop goes on: its
// bytes and what the walk found in them, kept together, so that the control loads it
// without walking it again (ucAniGIF::LoadAnimatedGIF_Parsed).
class ParsedGif {
 public:
  explicit ParsedGif(std::vector<uint8_t> bytes, const std::atomic<bool>* stop = nullptr);
  // 0 when the stream is unusable or the walk was stopped.
  int32_t frameCount() const { return count_; }

 private:
  friend class ucAniGIF;
  Array1<uint8_t> bytes_;
  ParsedStream parsed_;
  int32_t count_ = 0;
};

}  // namespace anigif
