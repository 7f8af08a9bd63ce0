// The interval timer control: calls its handler every interval while enabled.
// A host program designs it with an interval in ms and sets onTimer after form.load();
// it starts with the window and stops with setEnabled(false).
#pragma once

#include <cstdint>
#include <functional>

#include "host/forms/control.h"
#include "host/loop/loop.h"

namespace host::forms {

class TimerControl : public Control {
 public:
  TimerControl(Form& form, const ControlDesign& d, intptr_t id);
  ~TimerControl() override;
  int32_t interval() const { return interval_; }
  bool enabled() const { return enabled_; }
  void setEnabled(bool on);
  void setInterval(int32_t ms);
  bool takesMouse() const override { return false; }
  std::function<void()> onTimer;

 private:
  void arm();
  // An interval timer has a hidden window of its own, so that its timer never meets one
  // that a control sets on the form's window.
  loop::WindowHandle window_;
  intptr_t id_;
  int32_t interval_;
  bool enabled_;
};

}  // namespace host::forms
