/*
 * Keeps the registry of user control factories by type name, and the site that joins one instance
 * to a form as a Control. The site makes itself the instance's site on construction; on
 * destruction it calls Terminate and clears that link, so the instance's facilities stop reaching
 * the form. Mouse and click notices reach the instance only while it is enabled, while paint and
 * resize pass straight through. Show and hide notices go out only on a change, and only once the
 * form is loaded.
 */
#include "host/forms/user_control_site.h"

#include <map>

#include "host/error.h"
#include "host/forms/form.h"
#include "host/forms/user_control.h"

namespace host::forms {

namespace {
std::map<std::string, UserControlFactory>& Factories() {
  static std::map<std::string, UserControlFactory> f;
  return f;
}
}  // namespace

// Registering a type again replaces its factory.
void RegisterUserControl(const std::string& type, UserControlFactory factory) { Factories()[type] = std::move(factory); }

std::unique_ptr<UserControl> CreateUserControl(const std::string& type) {
  auto it = Factories().find(type);
  if (it == Factories().end()) throw Error(429, "Form", "Control type not registered: " + type);
  return it->second();
}

UserControlSite::UserControlSite(Form& form, const ControlDesign& d, std::unique_ptr<UserControl> instance)
    : Control(form, d), instance_(std::move(instance)) {
  instance_->site_ = this;
}

UserControlSite::~UserControlSite() {
  if (instance_) {
    instance_->Terminate();
    instance_->site_ = nullptr;
  }
}

bool UserControlSite::hitTest(int x, int y) {
  // A disabled control counts as hit without being asked; otherwise any nonzero result of
  // OnHitTest counts, so the default result 3 does.
  if (!instance_->Enabled()) return true;  // a disabled control still hides what lies behind
  int result = 0;
  instance_->OnHitTest(x, y, result);
  return result != 0;
}

void UserControlSite::paint(gdi::HDC) { instance_->OnPaint(); }
bool UserControlSite::paintOverColor(gdi::HDC, gdi::COLORREF color) { return instance_->OnPaintOverColor(color); }
void UserControlSite::mouseDown(int b, int s, float x, float y) { if (instance_->Enabled()) instance_->OnMouseDown(b, s, x, y); }
void UserControlSite::mouseMove(int b, int s, float x, float y) { if (instance_->Enabled()) instance_->OnMouseMove(b, s, x, y); }
void UserControlSite::mouseUp(int b, int s, float x, float y) { if (instance_->Enabled()) instance_->OnMouseUp(b, s, x, y); }
void UserControlSite::click() { if (instance_->Enabled()) instance_->OnClick(); }
void UserControlSite::resized() { instance_->OnResize(); }

void UserControlSite::propertyChanged(const std::string& property) {
  if (!form().onPropertyChanged) return;
  // Through a copy: the subscriber may replace itself.
  const auto subscriber = form().onPropertyChanged;
  subscriber(*this, property);
}

void UserControlSite::notifyShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  if (shown) instance_->OnShow();
  else instance_->OnHide();
}

void UserControlSite::visibilityChanged() {
  if (form().loaded()) notifyShown(visible());
}

}  // namespace host::forms
