// Where the tool runs the component: a ucAniGIF on a form, loaded through the
// component's own sources, with a reason in words when a load fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "anigif/core/ucAniGIF.h"
#include "host/display/display.h"
#include "host/forms/forms.h"
#include "host/loop/loop.h"

namespace anigif_tool {

// The name of the control on the tool's forms.
inline const char* const kControlName = "gif";

// Loads a FILE argument through the component's sources: a regular file through
// LoadAnimatedGIF_File, standard input, a pipe or an address (running `loop` while the
// download lasts) through LoadAnimatedGIF_Array. Returns why the source did not load
// ("no such file", "not a GIF ..."), or "" when it did.
std::string Load(anigif::ucAniGIF& gif, host::loop::MessageLoop& loop, const std::string& source);

// Loads a stream the tool has read through LoadAnimatedGIF_Array: "" or why not.
std::string LoadBytes(anigif::ucAniGIF& gif, const std::vector<uint8_t>& bytes);

// One control on a form without a display server, on a virtual clock: the animation
// moves only when the tool steps it. Its own pictures are read back from the form.
class Stage {
 public:
  Stage();
  ~Stage();
  Stage(const Stage&) = delete;
  Stage& operator=(const Stage&) = delete;

  anigif::ucAniGIF& gif() { return *gif_; }
  host::forms::Form& form() { return *form_; }
  host::loop::MessageLoop& loop() { return loop_; }

  // Gives the control the size of widthPx x heightPx and the window the size the
  // control then takes (its layout may choose another, Stretch 4 its natural size).
  void fit(int widthPx, int heightPx);
  int widthPx() const { return width_; }
  int heightPx() const { return height_; }
  // Row y (from the top) of the control's pixels as the window shows them now:
  // widthPx() values 0x00RRGGBB.
  void readRow(int y, uint32_t* out) const;

 private:
  host::display::HeadlessDisplay display_;
  host::loop::VirtualClock clock_;
  host::loop::MessageLoop loop_;
  std::unique_ptr<host::forms::Form> form_;
  anigif::ucAniGIF* gif_ = nullptr;
  int width_ = 0, height_ = 0;
};

}  // namespace anigif_tool
