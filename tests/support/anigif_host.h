// One ucAniGIF on a headless form with a virtual clock: the stage of the component's
// tests, benchmarks and fuzzer.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "anigif/core/internals.h"
#include "host/display/display.h"
#include "host/forms/forms.h"

namespace test_support {

using anigif::Inside;
using anigif::ucAniGIF;

// One control on a form; sizes in pixels (15 twips each at 96 dpi).
struct Host {
  host::display::HeadlessDisplay screen;
  host::loop::VirtualClock clock;
  host::loop::MessageLoop loop{clock};
  std::unique_ptr<host::forms::Form> form;
  ucAniGIF* gif = nullptr;
  // The control's property-changed notices, in order, as its container receives them.
  std::vector<std::string> notices;

  explicit Host(int widthPx = 64, int heightPx = 48, bool runMode = true, int screenW = 200, int screenH = 150,
                uint32_t formBack = 0x00FF00FF)
      : screen(screenW, screenH, 96) {
    ucAniGIF::Register();
    host::forms::FormDesign d;
    d.backColor = formBack;  // magenta: shows wherever the control leaves the form visible
    host::forms::ControlDesign c;
    c.kind = host::forms::ControlKind::User;
    c.userType = "ucAniGIF";
    c.name = std::string(1, 'g');  // GCC 12 warns (falsely) on a one-letter literal here
    c.width = widthPx * 15;
    c.height = heightPx * 15;
    d.controls.push_back(c);
    form = std::make_unique<host::forms::Form>(d, screen, loop, runMode);
    form->onPropertyChanged = [this](host::forms::Control&, const std::string& name) { notices.push_back(name); };
    form->onControlCreated = [this](host::forms::Control& ctl) {
      gif = dynamic_cast<ucAniGIF*>(&dynamic_cast<host::forms::UserControlSite&>(ctl).instance());
    };
    form->load();
  }
  int32_t load(const std::vector<uint8_t>& bytes) {
    Inside g(gif);
    g.gifBytes.resize(int32_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), g.gifBytes.raw().begin());
    return g.LoadGifBytes();
  }
  // Parse only, as the load routine prepares it.
  int32_t parse(const std::vector<uint8_t>& bytes) {
    Inside g(gif);
    g.ReleaseAnimation();
    g.screenWidth = g.screenHeight = g.loopCount = 0;
    g.gifBytes.resize(int32_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), g.gifBytes.raw().begin());
    g.powersOfTwo = {1, 2, 4, 8, 16, 32, 64, 128, 256};
    return g.ParseGif();
  }
  uint32_t pixel(int x, int y) const { return screen.pixel(x, y); }
  // Rows of the presented screen as characters through a colour legend.
  std::vector<std::string> rows(int x0, int y0, int w, int h, const std::vector<std::pair<uint32_t, char>>& legend) const {
    std::vector<std::string> out;
    for (int y = y0; y < y0 + h; ++y) {
      std::string r;
      for (int x = x0; x < x0 + w; ++x) {
        char c = '?';
        for (auto [color, ch] : legend)
          if (pixel(x, y) == color) c = ch;
        r += c;
      }
      out.push_back(r);
    }
    return out;
  }
  void setSizePx(int w, int h) { gif->Size(float(w * 15), float(h * 15)); }
};

}  // namespace test_support
