// host/display: where a form's back buffer is shown and where input comes from.
// SdlDisplay is the real screen; HeadlessDisplay serves tests with injected input.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/gdi/gdi.h"

namespace host::display {

struct InputEvent {
  enum class Type { KeyDown, KeyPress, MouseMove, MouseDown, MouseUp, Expose, Close };
  Type type = Type::Expose;
  int x = 0, y = 0;      // pointer position in pixels
  int button = 0;        // 1 left, 2 right, 4 middle
  int keyCode = 0;       // virtual key code for KeyDown
  int shift = 0;         // 1 shift, 2 control, 4 alt
  uint32_t character = 0;  // KeyPress: the character typed
};

class Display {
 public:
  virtual ~Display() = default;
  virtual int widthPx() const = 0;
  virtual int heightPx() const = 0;
  virtual int dpi() const = 0;
  // Opens the full-screen window (no border, no caption).
  virtual bool open(const std::string& title) = 0;
  // Shows the given areas of a 32-bit top-down back buffer of the display's size.
  virtual void present(const gdi::BitmapView& backBuffer, const std::vector<gdi::Rect>& areas) = 0;
  // The window's own 32-bit pixel memory (0x00RRGGBB, rows `pitch` bytes apart), when a
  // form may draw straight into it after open(); presenting then copies nothing.
  virtual bool frameBuffer(void** pixels, int64_t* pitch) { return false; }
  // Waits up to timeoutMs for input and hands each event to `sink`.
  virtual void pump(int timeoutMs, const std::function<void(const InputEvent&)>& sink) = 0;
  // The pointer's display counter: hidden while below zero. Returns the new count.
  int showCursor(bool show) {
    counter_ += show ? 1 : -1;
    applyCursor(counter_ >= 0);
    return counter_;
  }
  int cursorCounter() const { return counter_; }
  virtual void messageBox(const std::string& text, const std::string& caption) = 0;

 protected:
  virtual void applyCursor(bool visible) = 0;

 private:
  int counter_ = 0;
};

class HeadlessDisplay : public Display {
 public:
  HeadlessDisplay(int width, int height, int dpi = 96);
  int widthPx() const override { return width_; }
  int heightPx() const override { return height_; }
  int dpi() const override { return dpi_; }
  bool open(const std::string& title) override;
  void present(const gdi::BitmapView& backBuffer, const std::vector<gdi::Rect>& areas) override;
  void pump(int timeoutMs, const std::function<void(const InputEvent&)>& sink) override;
  void messageBox(const std::string& text, const std::string& caption) override;

  void inject(const InputEvent& e) { queue_.push_back(e); }
  // The presented picture: 0x00RRGGBB per pixel, rows top to bottom.
  uint32_t pixel(int x, int y) const { return screen_[size_t(y) * size_t(width_) + size_t(x)]; }
  bool savePng(const std::string& path) const;
  bool cursorVisible() const { return cursorVisible_; }
  int presentCount() const { return presents_; }
  const std::vector<std::string>& messages() const { return messages_; }
  const std::string& title() const { return title_; }

 protected:
  void applyCursor(bool visible) override { cursorVisible_ = visible; }

 private:
  int width_, height_, dpi_;
  std::vector<uint32_t> screen_;
  std::vector<InputEvent> queue_;
  std::vector<std::string> messages_;
  std::string title_;
  bool cursorVisible_ = true;
  int presents_ = 0;
};

// The real screen through SDL2. Create() returns nullptr when no display is available.
std::unique_ptr<Display> CreateSdlDisplay();

// Writes 0x00RRGGBB pixels as an RGB PNG.
bool WritePng(const std::string& path, const uint32_t* pixels, int width, int height);

}  // namespace host::display
