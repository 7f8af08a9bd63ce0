// The window: built from design data, it owns its controls in stored order, draws them
// back to front into its back buffer, presents that on the display and routes input.
//
// A host program, in this order: Form(design, display, loop); the handlers (onLoad to
// set up controls, onResize to lay them out again, onKeyDown, onUnload); load(), which
// creates the controls, runs onLoad and opens the window; loop.run(). get<T>(name)
// reaches a control; unload() or end() finishes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/display/display.h"
#include "host/error.h"
#include "host/forms/control.h"
#include "host/forms/design.h"
#include "host/gdi/gdi.h"
#include "host/loop/loop.h"

namespace host::forms {

// A handle no other window of this process has.
loop::WindowHandle NewWindowHandle();

class Form {
 public:
  // userMode false builds the form as a designer shows it.
  Form(const FormDesign& design, display::Display& display, loop::MessageLoop& loop, bool userMode = true);
  ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // Creates the controls in stored order (user controls: Initialize, then their stored
  // settings), runs the load handler, then shows the window. An error in a control's
  // creation or restore, or in the load handler, is reported and the form goes on
  // without what failed; a window that cannot be opened raises host::Error.
  void load();
  bool loaded() const { return loaded_; }

  Control* control(const std::string& name);
  // The named control as its kind; raises host::Error when there is none by that name.
  template <typename T>
  T& get(const std::string& name) {
    Control* c = control(name);
    if (!c) throw Error(kErrNoSuchControl, design_.name, "No control named " + name);
    return dynamic_cast<T&>(*c);
  }
  const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }

  std::string caption;
  uint32_t backColor;
  // Called as each control is created, before a user control reads its stored settings:
  // where a window binds its event handlers to its controls.
  std::function<void(Control&)> onControlCreated;
  std::function<void()> onLoad;
  // After the window has taken a new size (by its owner, a window manager or a change of
  // screen mode): where a window lays itself out again.
  std::function<void()> onResize;
  std::function<void()> onUnload;
  std::function<void(int& keyCode, int shift)> onKeyDown;
  // The pointer over the window where no control takes it: a movement (twips from the
  // client area's top-left corner), and a press and release there.
  std::function<void(int button, int shift, float x, float y)> onMouseMove;
  std::function<void()> onClick;
  // A user control reports that one of its persisted settings changed (a designer marks
  // its document changed through this). Nothing is kept: a control whose settings are
  // set in a loop costs the form nothing.
  std::function<void(Control& control, const std::string& property)> onPropertyChanged;

  bool userMode() const { return userMode_; }
  loop::WindowHandle handle() const { return handle_; }
  display::Display& display() { return display_; }
  loop::MessageLoop& loop() { return loop_; }

  // Screen size in twips, read at the moment of use: the size of the window, which
  // covers the screen, or the size it is drawn at when that is larger (below). Twips per
  // pixel = 1440 / DPI.
  int32_t screenWidthTwips() const;
  int32_t screenHeightTwips() const;
  // A window narrower or lower than this (pixels) is laid out and drawn as if it were
  // just large enough, with its own proportions, and shown scaled down into the window:
  // a small window shows the whole of what a large one would. Input positions are scaled
  // up to match. 0 x 0, the default, draws at the window's own size whatever it is.
  // With `asTheScreen`, such a window is laid out as the screen it is on (at least the
  // minimum), so that it shows what the screen would, in miniature.
  void setMinimumClientSize(int widthPx, int heightPx, bool asTheScreen = false);
  float twipsPerPixel() const { return 1440.0f / float(display_.dpi()); }
  int toPixels(int32_t twips) const;

  // Redraws an area of the window (pixels) and presents it; synchronous. Nothing is
  // drawn before the window is open.
  void repaint(const gdi::Rect& area);
  // Redraws several areas and presents them together.
  void repaint(const std::vector<gdi::Rect>& areas);
  // Marks an area for redrawing; the loop repaints it soon, once for all marks.
  void invalidate(const gdi::Rect& area);
  void repaintAll();
  gdi::HDC backDC() const { return backDC_; }
  const gdi::BitmapView& backBuffer() const { return backView_; }

  // Moves a control to the front (or the back) of the stacking order and draws its area
  // again (Control::zOrder).
  void restack(Control& control, bool toBack);

  // Input from the display. Errors in the handlers it reaches stop here and are reported.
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
  Control* controlAt(int x, int y);
  void createControl(const ControlDesign& d, intptr_t& timerId);
  void route(const display::InputEvent& e);
  void routeToForm(display::InputEvent::Type type, int button, int shift, int px, int py);
  void followWindow(bool paint = true);
  void paintArea(const gdi::Rect& area);
  // The size the form is laid out and drawn at, in pixels.
  std::pair<int, int> clientSize() const;
  void ownBuffer(int width, int height);
  bool adoptFrameBuffer(int width, int height);
  void followShown(int width, int height);
  void dropShown();
  void show(const std::vector<gdi::Rect>& areas);
  // Runs a handler; an error it raises is reported as `where` and goes no further. A
  // template, so that a lambda runs as it is: wrapped in a std::function, one that
  // captures more than two references costs an allocation on every paint.
  template <typename F>
  void guarded(const std::string& where, F&& handler) {
    if constexpr (std::is_same_v<std::decay_t<F>, std::function<void()>>)
      if (!handler) return;
    try {
      handler();
    } catch (...) {
      loop_.reportCurrentException(where);
    }
  }
  display::Display& display_;
  loop::MessageLoop& loop_;
  FormDesign design_;
  bool userMode_;
  loop::WindowHandle handle_;
  std::vector<std::unique_ptr<Control>> controls_;
  gdi::HDC backDC_ = nullptr;
  gdi::HBITMAP backBitmap_ = nullptr, oldBitmap_ = nullptr;
  gdi::BitmapView backView_;
  bool inWindowMemory_ = false;  // the back buffer is the window's own pixel memory
  bool windowPainted_ = false;   // the back buffer holds the whole picture since the window last changed
  int laidOutWidth_ = 0, laidOutHeight_ = 0;  // the size the controls were last laid out for
  int minWidthPx_ = 0, minHeightPx_ = 0;
  bool smallAsTheScreen_ = false;
  // While the window is below its minimum size: the window-sized picture the back
  // buffer is scaled into, in the window's own memory where the display offers it.
  gdi::HDC shownDC_ = nullptr;
  gdi::HBITMAP shownBitmap_ = nullptr, shownOld_ = nullptr;
  gdi::BitmapView shownView_;
  Control* focus_ = nullptr;
  Control* pressed_ = nullptr;
  bool formPressed_ = false;  // the last press was over no control
  bool loaded_ = false, ended_ = false, unloading_ = false;
  gdi::Rect pending_{};
  bool repaintPosted_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace host::forms
