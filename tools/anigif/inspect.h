// What the tool reads of an animation beyond the control's public members: its frame
// records, colour tables, frame strip and canvas. The only part of the tool that
// reaches inside the control.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "anigif/core/ucAniGIF.h"
#include "tools/anigif/facts.h"

namespace anigif_tool {

// Loads `stream` (moved into the control, not copied) as the component's load routine
// does, decoding what it decodes at once, and adds to `facts` (those ParseFacts gave)
// what decoding finds: frames left out as undecodable, image data that breaks off,
// pixels whose index lies beyond their colour table. `facts.frames` then holds the
// frames the control plays. An animation too large to decode at once decodes most
// frames only when they are shown: their damage is not found here. Returns "" or why
// nothing could be decoded.
std::string Decode(anigif::ucAniGIF& gif, anigif::Array1<uint8_t> stream, StreamFacts& facts);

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
