// Pointer input: the control's mouse events with positions in the container's units.
#include <cmath>

#include "anigif/core/ucAniGIF.h"

namespace anigif {

void ucAniGIF::RaiseMouse(const MouseEvent& event, int button, int shift, float x, float y) {
  if (!event) return;
  int16_t Button = int16_t(button), Shift = int16_t(shift);
  // Whole container units, rounded down: a pointer dragged just left of the control
  // reports -1, not 0.
  float X = std::floor(ScaleXToContainer(x));
  float Y = std::floor(ScaleYToContainer(y));
  Raise(event, Button, Shift, X, Y);
}

void ucAniGIF::OnClick() { Raise(Click); }
void ucAniGIF::OnMouseDown(int button, int shift, float x, float y) { RaiseMouse(MouseDown, button, shift, x, y); }
void ucAniGIF::OnMouseUp(int button, int shift, float x, float y) { RaiseMouse(MouseUp, button, shift, x, y); }
void ucAniGIF::OnMouseMove(int button, int shift, float x, float y) { RaiseMouse(MouseMove, button, shift, x, y); }

// The whole rectangle takes pointer input, transparent parts included.
void ucAniGIF::OnHitTest(int, int, int& hitResult) { hitResult = host::forms::kHitResultHit; }

}  // namespace anigif

namespace anigif {

void ucAniGIF::MouseIcon(host::props::PicturePtr MousePic) {
  try {
    UserControl::MouseIcon(MousePic);
  } catch (...) {
  }
  try {
    if (!MousePic) UserControl::MousePointer(0);
  } catch (...) {
  }
  PropertyChanged("MouseIcon");
}

void ucAniGIF::MouseIconLet(host::props::PicturePtr MousePic) {
  MouseIcon(MousePic);
  PropertyChanged("MouseIcon");
}

// An out-of-range pointer kind is dropped silently; the notice is sent all the same.
void ucAniGIF::MousePointer(int32_t Pointer) {
  try {
    if (Pointer >= INT16_MIN && Pointer <= INT16_MAX) UserControl::MousePointer(int16_t(Pointer));
  } catch (...) {
  }
  PropertyChanged("MousePointer");
}

void ucAniGIF::Enabled(bool Enable) {
  UserControl::Enabled(Enable);
  PropertyChanged("Enabled");
}

}  // namespace anigif
