// The window UmbrexSS as design data: its controls in stored order with their stored
// settings, the embedded pictures and the stored settings of the animation control.
#pragma once

#include <cstdint>
#include <vector>

#include "host/forms/forms.h"

namespace umbrex {

std::vector<uint8_t> SceneGif();
std::vector<uint8_t> Image1Bmp();
std::vector<uint8_t> Image2Jpg();

host::forms::FormDesign UmbrexSSDesign();

}  // namespace umbrex
