// The base of every control on a form: name, place and size in twips, visibility, and
// the notifications the form sends it (paint, mouse, click).
// A host program reaches a control through form.get<T>(name) after form.load() and
// moves or hides it (move(), setVisible()); positions and sizes are twips
// (form.twipsPerPixel() converts).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/forms/design.h"
#include "host/gdi/gdi.h"

namespace host::forms {

class Form;

class Control {
 public:
  virtual ~Control() = default;
  ControlKind kind() const { return kind_; }
  const std::string& name() const { return name_; }
  Form& form() const { return *form_; }

  int32_t left() const { return left_; }
  int32_t top() const { return top_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  bool visible() const { return visible_; }
  void setLeft(int32_t v) { move(v, top_, width_, height_); }
  void setTop(int32_t v) { move(left_, v, width_, height_); }
  void setWidth(int32_t v) { move(left_, top_, v, height_); }
  void setHeight(int32_t v) { move(left_, top_, width_, v); }
  void setVisible(bool v);
  void move(int32_t left, int32_t top, int32_t width, int32_t height);
  // Stacking among the controls without a window of their own: 0 brings the control in
  // front of the others, 1 sends it behind them. The area it covers is drawn again.
  void zOrder(int position = 0);
  // The control's rectangle in pixels of the form.
  gdi::Rect pixelRect() const;
  void refresh();
  // Repaints areas of the control (pixels, its own coordinates) now, shown together.
  void refresh(const std::vector<gdi::Rect>& areas);

  virtual bool canFocus() const { return false; }
  virtual bool takesMouse() const { return kind_ != ControlKind::Timer; }
  virtual bool hitTest(int, int) { return true; }
  virtual void paint(gdi::HDC) {}
  virtual void mouseDown(int, int, float, float) {}
  // By default a movement reaches onMouseMove (position in twips from the control's
  // top-left corner) and a click onClick; a user control's site passes both to its
  // instance instead.
  virtual void mouseMove(int button, int shift, float x, float y);
  virtual void mouseUp(int, int, float, float) {}
  virtual void click();

  std::function<void(int button, int shift, float x, float y)> onMouseMove;
  std::function<void()> onClick;

 protected:
  Control(Form& form, const ControlDesign& d);
  virtual void resized() {}
  virtual void visibilityChanged() {}

 private:
  Form* form_;
  ControlKind kind_;
  std::string name_;
  int32_t left_, top_, width_, height_;
  bool visible_;
};

// Resolves a colour 0x00BBGGRR or a system colour 0x800000nn to 0x00BBGGRR.
gdi::COLORREF ResolveColor(uint32_t color);
// Fills a rectangle of a DC with a colour of either kind.
void FillColor(gdi::HDC dc, const gdi::Rect& r, uint32_t color);

// Half-open rectangles: the overlap (empty when none), the bounding box of two.
gdi::Rect IntersectRect(const gdi::Rect& a, const gdi::Rect& b);
gdi::Rect UnionRect(const gdi::Rect& a, const gdi::Rect& b);
bool IsEmptyRect(const gdi::Rect& r);

}  // namespace host::forms
