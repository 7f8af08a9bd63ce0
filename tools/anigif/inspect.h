// What the tool reads of a loaded animation beyond the control's public members: its
// frame records, colour tables and canvas. The only part of the tool that reaches inside
// the control.
#pragma once

#include <cstdint>
#include <vector>

#include "anigif/core/ucAniGIF.h"

namespace anigif_tool {

struct FrameFacts {
  int32_t left = 0, top = 0, width = 0, height = 0;
  int32_t delayMs = 0;      // the interval the clock gives the frame
  int32_t fileDelayMs = 0;  // the delay the stream asks for
  int32_t disposal = 0;     // as the component applies it: 0 none, 1 keep, 2 clear, 3 restore
  int32_t transparentIndex = -1;  // -1: no transparent colour
  int32_t colorTable = 0;   // 0 the global table, n the n-th local one
};

struct TableFacts {
  int32_t index = 0;       // 0 global, n the n-th local table
  int32_t entries = 0;
  int32_t firstFrame = 0;  // the frame that brings a local table; 0 for the global one
};

struct AnimationFacts {
  int32_t width = 0, height = 0;  // the logical screen: what the frames cover
  std::vector<FrameFacts> frames;
  std::vector<TableFacts> tables;
};

AnimationFacts Inspect(anigif::ucAniGIF& gif);

// A second paint of the frame on show composes it again over the canvas its first paint
// left behind. Where that paint cleared the frame's area afterwards (restore to
// background), the second one finds holes under the frame's transparent pixels. This
// keeps the area as it was before frame k is shown; restore() puts it back between the
// paint that showed the frame and a second one, which then disposes of it again. Without
// a second paint, restoring would leave the canvas wrong for the next frame.
class DisposedArea {
 public:
  DisposedArea(anigif::ucAniGIF& gif, int32_t k);
  void restore();

 private:
  anigif::ucAniGIF& gif_;
  int32_t firstRow_ = 0, rows_ = 0;  // DIB rows of the canvas, bottom-up
  std::vector<uint8_t> image_, mask_;
};

}  // namespace anigif_tool
