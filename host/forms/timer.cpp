#include "host/forms/timer.h"

#include "host/forms/form.h"

namespace host::forms {

TimerControl::TimerControl(Form& form, const ControlDesign& d, intptr_t id)
    : Control(form, d), window_(NewWindowHandle()), id_(id), interval_(d.interval), enabled_(d.enabled) {}

TimerControl::~TimerControl() { form().loop().killTimer(window_, id_); }

// A new interval replaces the running timer and counts from now, also from inside the
// timer's own handler.
void TimerControl::arm() {
  auto& loop = form().loop();
  if (!enabled_ || interval_ <= 0) {
    loop.killTimer(window_, id_);
    return;
  }
  loop.setTimer(window_, id_, uint32_t(interval_), [this](loop::WindowHandle, uint32_t, intptr_t, uint32_t) {
    if (!form().ended() && onTimer) onTimer();
  });
}

void TimerControl::setEnabled(bool on) {
  enabled_ = on;
  if (form().loaded() || on) arm();
}

void TimerControl::setInterval(int32_t ms) {
  interval_ = ms;
  arm();
}

}  // namespace host::forms
