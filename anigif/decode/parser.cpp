// The control's walk over its stream: the parser runs over gifBytes once per load, and
// its records become the control's.
#include "anigif/core/state.h"
#include "anigif/decode/stream_parser.h"

namespace anigif {

int32_t ucAniGIF::State::ParseGif() {
  ParsedStream parsed;
  int32_t count = 0;
  if (preparsed_) {
    // Walked from the same cleared fields, by whoever read the stream.
    parsed = std::move(*preparsed_);
    preparsed_.reset();
    count = parsed.frames.count();
  } else {
    // The fields the load cleared are where the walk starts from.
    parsed.screenWidth = screenWidth;
    parsed.screenHeight = screenHeight;
    parsed.loopCount = loopCount;
    parsed.colorTableCount = colorTableCount;
    parsed.colorTables = std::move(colorTables);
    count = ParseGifStream(gifBytes, parsed);
  }
  frames = std::move(parsed.frames);
  imageSpans = std::move(parsed.imageSpans);
  colorTables = std::move(parsed.colorTables);
  colorTableCount = parsed.colorTableCount;
  screenWidth = parsed.screenWidth;
  screenHeight = parsed.screenHeight;
  loopCount = parsed.loopCount;
  return count;
}

}  // namespace anigif
