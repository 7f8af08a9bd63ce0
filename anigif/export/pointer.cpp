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
  event(Button, Shift, X, Y);
}

void ucAniGIF::OnClick() {
  if (Click) Click();
}
void ucAniGIF::OnMouseDown(int button, int shift, float x, float y) { RaiseMouse(MouseDown, button, shift, x, y); }
void ucAniGIF::OnMouseUp(int button, int shift, float x, float y) { RaiseMouse(MouseUp, button, shift, x, y); }
void ucAniGIF::OnMouseMove(int button, int shift, float x, float y) { RaiseMouse(MouseMove, button, shift, x, y); }

// The whole rectangle takes pointer input, transparent parts included.
void ucAniGIF::OnHitTest(int, int, int& hitResult) { hitResult = host::forms::kHitResultHit; }

}  // namespace anigif
