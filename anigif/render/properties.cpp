// The drawing properties: stretch, mirroring, offsets and background.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "anigif/core/state.h"
#include "anigif/render/compositor.h"
#include "anigif/render/geometry.h"

namespace anigif {

using namespace host::gdi;

int32_t ucAniGIF::State::Stretch() const { return stretchMode & ~8; }

void ucAniGIF::State::Stretch(int32_t value) {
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
  self.PropertyChanged("Stretch");
}

int32_t ucAniGIF::State::Mirrored() const { return mirrorStyle; }

void ucAniGIF::State::Mirrored(int32_t value) {
  if (value < 0 || value > 3) return;
  if (currentFrame == 0) {
    mirrorStyle = value;
    self.PropertyChanged("Mirrored");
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
  self.PropertyChanged("Mirrored");
}

int32_t ucAniGIF::State::OffsetX() const { return offsetX; }
int32_t ucAniGIF::State::OffsetY() const { return offsetY; }

void ucAniGIF::State::OffsetX(int32_t value) {
  offsetX = value;
  if (!IsRunMode() || playState != 1) Repaint();
  self.PropertyChanged("OffsetX");
}

void ucAniGIF::State::OffsetY(int32_t value) {
  offsetY = value;
  if (!IsRunMode() || playState != 1) Repaint();
  self.PropertyChanged("OffsetY");
}

uint32_t ucAniGIF::State::BackColor() const { return self.UserControl::BackColor(); }

void ucAniGIF::State::BackColor(uint32_t value) {
  try {
    self.UserControl::BackColor(value);
  } catch (...) {
    return;  // refused by the host: nothing else happens
  }
  if (!IsRunMode() && (backStyle == 1 || windowed)) Repaint();
  self.PropertyChanged("BackColor");
}

int32_t ucAniGIF::State::BackStyle() const { return backStyle; }

void ucAniGIF::State::BackStyle(int32_t value) {
  if (value < 0 || value > 1) return;
  backStyle = value;
  if (!IsRunMode() && !windowed) Repaint();
  self.PropertyChanged("BackStyle");
}


}  // namespace anigif
