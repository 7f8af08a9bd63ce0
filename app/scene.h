// The window UmbrexSS as design data: its controls in stored order with their stored
// settings, the embedded pictures and the stored settings of the animation control.
#pragma once

#include <cstdint>
#include <vector>

#include "host/forms/forms.h"

namespace umbrex {

std::vector<uint8_t> SceneGif();
// The stored timing of the scene's animation (ucAniGIF1's "Delay", "DelayLoad" and
// "StepDelay"), which a GIF of the user's own does not share.
struct SceneTiming {
  static constexpr int16_t minFrameDelayMs = 75;
  static constexpr int32_t delayLoad = 0;
  static constexpr int32_t steppedDelayMs = 100;
};
std::vector<uint8_t> Image1Bmp();
std::vector<uint8_t> Image2Jpg();

host::forms::FormDesign UmbrexSSDesign();

}  // namespace umbrex
