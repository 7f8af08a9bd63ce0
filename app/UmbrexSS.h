// The screen-saver window's handlers: start-up layout, clock and date, exit rules.
#pragma once

#include <functional>
#include <string>

#include "host/forms/forms.h"
#include "host/loop/loop.h"

namespace umbrex {

class UmbrexSS {
 public:
  UmbrexSS(host::forms::Form& form, const host::loop::WallClock& wallClock);

  // Windows a daemon hands over may be far smaller than a screen (the preview in its
  // settings dialog): the scene is then laid out as on the screen the window is on and
  // shown scaled down, so that the preview shows the screen in miniature, and the clock
  // and the date stay in the animation's clear band, which is narrower than they are
  // below about 800 pixels.
  static constexpr int kSmallestScreenWidthPx = 800, kSmallestScreenHeightPx = 450;
  void FitSmallWindows();
  // An animation other than the scene's (the user's own GIFs): `place` lays ucAniGIF1
  // out wherever the window would give it the whole screen, `start` runs from the loop
  // once the window has loaded. Call before the form loads. Such an animation lies
  // beneath the pictures and labels and may leave parts of the window bare, so the
  // pointer counts wherever it is, over them and over the bare window alike.
  struct OwnAnimation {
    std::function<void()> place, start;
  };
  void UseOwnAnimation(OwnAnimation own);
  void Bind(host::forms::Control& control);
  void Form_Load();
  void Form_Resize();
  void Timer2_Timer();
  void CountMouseMove();
  void Form_Unload();

 private:
  void CentreImage1();
  void LayOut();
  int ShowTimeAndDate();
  void KeepClockInPhase(int millisecond);

  host::forms::Form& form_;
  const host::loop::WallClock& wallClock_;
  OwnAnimation own_;
};

// The leading number of a text, as the runtime's numeric conversion reads it ("" is 0).
double LeadingNumber(const std::string& text);
// At least two digits, a leading zero below 10.
std::string Format00(int value);

}  // namespace umbrex
