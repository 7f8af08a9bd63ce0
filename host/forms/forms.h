// host/forms: a window built from design data, its controls (interval timer, text box,
// image, label, windowless user controls) and the component base user controls build on.
// Positions are in twips; the form's back buffer and everything inside controls in pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/display/display.h"
#include "host/gdi/gdi.h"
#include "host/loop/loop.h"
#include "host/picture/picture.h"
#include "host/props/property_store.h"
#include "host/text/font.h"

namespace host::forms {

enum class ControlKind { Timer, TextBox, Image, Label, User };
enum class Alignment { Left = 0, Right = 1, Center = 2 };

struct FontDesign {
  std::string name = "Arial";
  double size = 8.25;  // points
  int weight = 400;
  bool italic = false, underline = false, strikethrough = false;
  int charset = 0;
};

struct ControlDesign {
  ControlKind kind = ControlKind::Label;
  std::string name;
  int32_t left = 0, top = 0, width = 0, height = 0;  // twips
  bool visible = true;
  bool enabled = true;
  std::string text;                // text box text, label caption
  std::vector<uint8_t> picture;    // image: file bytes
  int32_t interval = 0;            // timer, ms
  Alignment alignment = Alignment::Left;
  FontDesign font;
  uint32_t backColor = 0x8000000F, foreColor = 0x80000012;
  int backStyle = 1;               // label: 1 opaque
  std::string userType;            // user control: registered type name
  props::PropertyStore properties; // user control: its stored settings
};

struct FormDesign {
  std::string name, caption;
  int32_t width = 0, height = 0;  // design client size, twips
  uint32_t backColor = 0x8000000F;
  std::vector<ControlDesign> controls;
};

class Form;
class UserControl;
class UserControlSite;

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
  // The control's rectangle in pixels of the form.
  gdi::Rect pixelRect() const;
  void refresh();

  virtual bool canFocus() const { return false; }
  virtual bool takesMouse() const { return kind_ != ControlKind::Timer; }
  virtual bool hitTest(int, int) { return true; }
  virtual void paint(gdi::HDC) {}
  virtual void mouseDown(int, int, float, float) {}
  virtual void mouseMove(int, int, float, float) {}
  virtual void mouseUp(int, int, float, float) {}
  virtual void click() {}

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

class TextBox : public Control {
 public:
  TextBox(Form& form, const ControlDesign& d) : Control(form, d), text_(d.text) {}
  const std::string& text() const { return text_; }
  void setText(const std::string& t);
  bool canFocus() const override { return visible(); }
  void paint(gdi::HDC dc) override;
  std::function<void(int& keyCode, int shift)> onKeyDown;
  std::function<void(int& keyAscii)> onKeyPress;

 private:
  std::string text_;
};

class Image : public Control {
 public:
  Image(Form& form, const ControlDesign& d);
  const picture::Picture* picture() const { return picture_.get(); }
  void paint(gdi::HDC dc) override;
  void mouseMove(int button, int shift, float x, float y) override;
  // Mouse position in twips relative to the image.
  std::function<void(int button, int shift, float x, float y)> onMouseMove;

 private:
  std::shared_ptr<picture::Picture> picture_;
};

class Label : public Control {
 public:
  Label(Form& form, const ControlDesign& d);
  const std::string& caption() const { return caption_; }
  void setCaption(const std::string& text);
  Alignment alignment() const { return alignment_; }
  const text::Font* font() const { return font_.get(); }
  void paint(gdi::HDC dc) override;

 private:
  std::string caption_;
  Alignment alignment_;
  uint32_t backColor_, foreColor_;
  int backStyle_;
  std::unique_ptr<text::Font> font_;
};

// A windowless user control on the form: the site through which it reaches its container.
class UserControlSite : public Control {
 public:
  UserControlSite(Form& form, const ControlDesign& d, std::unique_ptr<UserControl> instance);
  ~UserControlSite() override;
  UserControl& instance() { return *instance_; }
  bool hitTest(int x, int y) override;
  void paint(gdi::HDC dc) override;
  void mouseDown(int button, int shift, float x, float y) override;
  void mouseMove(int button, int shift, float x, float y) override;
  void mouseUp(int button, int shift, float x, float y) override;
  void click() override;
  void notifyShown(bool shown);

 protected:
  void resized() override;
  void visibilityChanged() override;

 private:
  std::unique_ptr<UserControl> instance_;
  bool shown_ = false;
};

using UserControlFactory = std::function<std::unique_ptr<UserControl>()>;
void RegisterUserControl(const std::string& type, UserControlFactory factory);

class Form {
 public:
  // userMode false builds the form as a designer shows it.
  Form(const FormDesign& design, display::Display& display, loop::MessageLoop& loop, bool userMode = true);
  ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // Creates the controls in stored order (user controls: Initialize, then their stored
  // settings), runs the load handler, then shows the window.
  void load();
  bool loaded() const { return loaded_; }

  Control* control(const std::string& name);
  template <typename T>
  T& get(const std::string& name) { return dynamic_cast<T&>(*control(name)); }
  const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }

  std::string caption;
  uint32_t backColor;
  // Called as each control is created, before a user control reads its stored settings:
  // where a window binds its event handlers to its controls.
  std::function<void(Control&)> onControlCreated;
  std::function<void()> onLoad;
  std::function<void()> onUnload;
  std::function<void(int& keyCode, int shift)> onKeyDown;

  bool userMode() const { return userMode_; }
  loop::WindowHandle handle() const { return handle_; }
  display::Display& display() { return display_; }
  loop::MessageLoop& loop() { return loop_; }

  // Screen size in twips, read at the moment of use; twips per pixel = 1440 / DPI.
  int32_t screenWidthTwips() const;
  int32_t screenHeightTwips() const;
  float twipsPerPixel() const { return 1440.0f / float(display_.dpi()); }
  int toPixels(int32_t twips) const;

  // Redraws an area of the window (pixels) and presents it; synchronous.
  void repaint(const gdi::Rect& area);
  // Marks an area for redrawing; the loop repaints it soon, once for all marks.
  void invalidate(const gdi::Rect& area);
  void repaintAll();
  gdi::HDC backDC() const { return backDC_; }
  const gdi::BitmapView& backBuffer() const { return backView_; }

  // Input from the display.
  void dispatch(const display::InputEvent& e);
  // Runs pending messages once: posted tasks, due timers, waiting input.
  void processPendingMessages();
  // Ends the program at once: no further handler runs.
  void end(int code = 0);
  // Unloads the window: runs the unload handler.
  void unload();
  bool ended() const { return ended_; }
  Control* focus() const { return focus_; }

 private:
  friend class Control;
  Control* controlAt(int x, int y);
  void adoptFrameBuffer();
  display::Display& display_;
  loop::MessageLoop& loop_;
  FormDesign design_;
  bool userMode_;
  loop::WindowHandle handle_;
  std::vector<std::unique_ptr<Control>> controls_;
  gdi::HDC backDC_ = nullptr;
  gdi::HBITMAP backBitmap_ = nullptr, oldBitmap_ = nullptr;
  gdi::BitmapView backView_;
  Control* focus_ = nullptr;
  Control* pressed_ = nullptr;
  bool loaded_ = false, ended_ = false, unloading_ = false;
  gdi::Rect pending_{};
  bool repaintPosted_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Resolves a colour 0x00BBGGRR or a system colour 0x800000nn to 0x00BBGGRR.
gdi::COLORREF ResolveColor(uint32_t color);

}  // namespace host::forms
