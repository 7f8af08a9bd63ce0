// What the tool reads of the control beyond its public members: the canvas under a frame
// it draws twice (frames and frame with a layout of the player's). The only part of the
// tool that reaches inside the control.
#pragma once

#include <cstdint>
#include <vector>

#include "anigif/core/ucAniGIF.h"

namespace anigif_tool {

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
