// Pointer input: the control's mouse events with positions in the container's units.
#include <cmath>

#include "anigif/core/state.h"

namespace anigif {

void ucAniGIF::State::RaiseMouse(const MouseEvent& event, int button, int shift, float x, float y) {
  if (!event) return;
  int16_t Button = int16_t(button), Shift = int16_t(shift);
  // Whole container units, rounded down: a pointer dragged just left of the control
  // reports -1, not 0.
  float X = std::floor(self.ScaleXToContainer(x));
  float Y = std::floor(self.ScaleYToContainer(y));
  Raise(event, Button, Shift, X, Y);
}

void ucAniGIF::State::OnClick() { Raise(self.Click); }
void ucAniGIF::State::OnMouseDown(int button, int shift, float x, float y) { RaiseMouse(self.MouseDown, button, shift, x, y); }
void ucAniGIF::State::OnMouseUp(int button, int shift, float x, float y) { RaiseMouse(self.MouseUp, button, shift, x, y); }
void ucAniGIF::State::OnMouseMove(int button, int shift, float x, float y) { RaiseMouse(self.MouseMove, button, shift, x, y); }

// The whole rectangle takes pointer input, transparent parts included.
void ucAniGIF::State::OnHitTest(int, int, int& hitResult) { hitResult = host::forms::kHitResultHit; }

}  // namespace anigif

namespace anigif {

void ucAniGIF::State::MouseIcon(host::props::PicturePtr MousePic) {
  try {
    self.UserControl::MouseIcon(MousePic);
  } catch (...) {
  }
  try {
    if (!MousePic) self.UserControl::MousePointer(0);
  } catch (...) {
  }
  self.PropertyChanged("MouseIcon");
}

void ucAniGIF::State::MouseIconLet(host::props::PicturePtr MousePic) {
  MouseIcon(MousePic);
  self.PropertyChanged("MouseIcon");
}

// An out-of-range pointer kind is dropped silently; the notice is sent all the same.
void ucAniGIF::State::MousePointer(int32_t Pointer) {
  try {
    if (Pointer >= INT16_MIN && Pointer <= INT16_MAX) self.UserControl::MousePointer(int16_t(Pointer));
  } catch (...) {
  }
  self.PropertyChanged("MousePointer");
}

void ucAniGIF::State::Enabled(bool Enable) {
  self.UserControl::Enabled(Enable);
  self.PropertyChanged("Enabled");
}

}  // namespace anigif
