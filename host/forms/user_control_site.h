// The site of a windowless user control on a form: the control's place among the
// others, through which the instance reaches its container and receives notifications.
// A host program rarely needs the site itself: UserControlInstance<T> (user_control.h)
// reaches the instance, and form.get<Control>(name) the place and size.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/forms/control.h"

namespace host::forms {

class UserControl;

class UserControlSite : public Control {
 public:
  UserControlSite(Form& form, const ControlDesign& d, std::unique_ptr<UserControl> instance);
  ~UserControlSite() override;
  UserControl& instance() { return *instance_; }
  bool hitTest(int x, int y) override;
  void paint(gdi::HDC dc) override;
  // OnPaintOverColor: true when the control drew the whole area, background included.
  bool paintOverColor(gdi::HDC dc, gdi::COLORREF color);
  void mouseDown(int button, int shift, float x, float y) override;
  void mouseMove(int button, int shift, float x, float y) override;
  void mouseUp(int button, int shift, float x, float y) override;
  void click() override;
  void notifyShown(bool shown);
  // A persisted setting of the instance changed: passed on to the form's subscriber.
  void propertyChanged(const std::string& property);

 protected:
  void resized() override;
  void visibilityChanged() override;

 private:
  std::unique_ptr<UserControl> instance_;
  bool shown_ = false;
};

using UserControlFactory = std::function<std::unique_ptr<UserControl>()>;
void RegisterUserControl(const std::string& type, UserControlFactory factory);
// A new instance of a registered type; raises host::Error 429 for an unknown one.
std::unique_ptr<UserControl> CreateUserControl(const std::string& type);

}  // namespace host::forms
