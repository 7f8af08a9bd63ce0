// The control's canvas composed by the compositor's steps, on the control's own records.
#include "anigif/core/state.h"
#include "anigif/render/compositor.h"

namespace anigif {

Compositor ucAniGIF::State::Compositing() {
  return {canvas, canvasDrawn, screenWidth, screenHeight, frameStrip.hdc, maskColorTable, colorTableCount};
}

void ucAniGIF::State::ComposeFrame(int32_t frameIndex, bool afterDisplay, std::vector<uint8_t>& savedMask,
                            std::vector<uint8_t>& savedImage) {
  if (afterDisplay) Compositing().Dispose(frames(frameIndex), savedMask, savedImage);
  else Compositing().Prepare(frameIndex, frames(frameIndex), savedMask, savedImage);
}

}  // namespace anigif
