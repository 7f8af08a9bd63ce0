// The drawing properties: stretch, mirroring, offsets and background.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "anigif/core/internals.h"
#include "anigif/render/geometry.h"

namespace anigif {

using namespace host::gdi;

int32_t ucAniGIF::Stretch() const { return stretchMode & ~8; }

void ucAniGIF::Stretch(int32_t value) {
  if (value < 0 || value > 4 || value == (stretchMode & ~8)) return;
  // Restoring the play state below must see every frame decoded, or a stop would rewind
  // an animation whose frames 2..N never arrive.
  if (!FinishPendingDecode()) return;
  stretchMode = value | (stretchMode & 8);
  const int32_t remembered = playState;
  if (!RunAction(2)) return;
  OnResize();
  if (!RunAction(remembered)) return;  // a stopped control rewinds and raises FrameChanged
  if (remembered != 1) Repaint();
  PropertyChanged("Stretch");
}

int32_t ucAniGIF::Mirrored() const { return mirrorStyle; }

void ucAniGIF::Mirrored(int32_t value) {
  if (value < 0 || value > 3) return;
  if (currentFrame == 0) {
    mirrorStyle = value;
    PropertyChanged("Mirrored");
    return;
  }
  // Flipping bands that still hold stream positions would corrupt them.
  if (!FinishPendingDecode()) return;
  if (value == mirrorStyle) return;
  const int32_t remembered = playState;
  if (!RunAction(2)) return;
  const bool run = IsRunMode();
  MirrorFrames(value, !run, run);
  mirrorStyle = value;
  if (remembered == 1) {
    if (!RunAction(1)) return;
  } else {
    Repaint();
  }
  PropertyChanged("Mirrored");
}

int32_t ucAniGIF::OffsetX() const { return offsetX; }
int32_t ucAniGIF::OffsetY() const { return offsetY; }

void ucAniGIF::OffsetX(int32_t value) {
  offsetX = value;
  if (!IsRunMode() || playState != 1) Repaint();
  PropertyChanged("OffsetX");
}

void ucAniGIF::OffsetY(int32_t value) {
  offsetY = value;
  if (!IsRunMode() || playState != 1) Repaint();
  PropertyChanged("OffsetY");
}

uint32_t ucAniGIF::BackColor() const { return UserControl::BackColor(); }

void ucAniGIF::BackColor(uint32_t value) {
  try {
    UserControl::BackColor(value);
  } catch (...) {
    return;  // refused by the host: nothing else happens
  }
  if (!IsRunMode() && (backStyle == 1 || windowed)) Repaint();
  PropertyChanged("BackColor");
}

int32_t ucAniGIF::BackStyle() const { return backStyle; }

void ucAniGIF::BackStyle(int32_t value) {
  if (value < 0 || value > 1) return;
  backStyle = value;
  if (!IsRunMode() && !windowed) Repaint();
  PropertyChanged("BackStyle");
}


}  // namespace anigif
