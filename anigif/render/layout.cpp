// Layout: the scale the frames are drawn at, from the stretch mode and the control's size,
// and the control's own size when it follows the animation.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "anigif/core/state.h"
#include "anigif/render/compositor.h"
#include "anigif/render/geometry.h"

namespace anigif {

using namespace host::gdi;

void ucAniGIF::State::ComputeLayout(int32_t& wantedWidth, int32_t& wantedHeight) {
  if (currentFrame == 0) return;
  const int32_t cw = Nearest(self.ScaleWidth()), ch = Nearest(self.ScaleHeight());
  const double sx = double(cw) / screenWidth, sy = double(ch) / screenHeight;
  const double smaller = sy < sx ? sy : sx;
  const int32_t mode = stretchMode & 7;
  const bool autoSize = (stretchMode & 8) != 0;
  wantedWidth = cw;
  wantedHeight = ch;
  switch (mode) {
    case 0:
      scaleX = scaleY = 1.0f;
      return;
    case 1:
      scaleX = scaleY = float(smaller);
      break;
    case 2:
      scaleX = float(sx);
      scaleY = float(sy);
      break;
    case 3:
      if (sx > 1 && sy > 1) scaleX = scaleY = 1.0f;
      else scaleX = scaleY = float(smaller);
      break;
    default:
      scaleX = scaleY = 1.0f;
      wantedWidth = screenWidth;
      wantedHeight = screenHeight;
      return;
  }
  if (autoSize) {
    wantedWidth = Nearest(double(scaleX) * screenWidth);
    wantedHeight = Nearest(double(scaleY) * screenHeight);
  }
}

void ucAniGIF::State::OnResize() {
  if (currentFrame == 0 || resizing_) return;
  int32_t cw = Nearest(self.ScaleWidth()), ch = Nearest(self.ScaleHeight());
  int32_t w = cw, h = ch;
  ComputeLayout(w, h);
  if (w == cw && h == ch) {
    Repaint();
    return;
  }
  // While the host applies the new size it calls Resize again: that nested call returns
  // at once. A host that refuses the size leaves the control as it is.
  const ScopedValue<bool> nested(resizing_, true);
  try {
    self.Size(self.ScaleXToContainer(float(w)), self.ScaleYToContainer(float(h)));
    cw = Nearest(self.ScaleWidth());
    ch = Nearest(self.ScaleHeight());
    if (cw != w || ch != h) {
      try {
        self.ExtenderWidth(self.ScaleXToContainer(float(w)));
        self.ExtenderHeight(self.ScaleYToContainer(float(h)));
      } catch (...) {
      }
    }
  } catch (...) {
  }
}

}  // namespace anigif
