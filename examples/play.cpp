// Plays an animated GIF in a window that covers the screen, as large as it fits:
//   anigif-play FILE [--seconds N]
// A key, a click, SIGINT or SIGTERM ends it; --seconds ends it after N seconds.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "anigif/core/ucAniGIF.h"
#include "host/display/display.h"
#include "host/error.h"
#include "host/forms/forms.h"
#include "host/loop/signals.h"

int main(int argc, char** argv) {
  int seconds = 0;
  if (argc == 4 && std::string(argv[2]) == "--seconds") seconds = std::atoi(argv[3]);
  if ((argc != 2 && argc != 4) || seconds < 0 || (argc == 4 && seconds == 0)) {
    std::fprintf(stderr, "usage: %s FILE [--seconds N]\n", argv[0]);
    return 2;
  }
  const std::string file = argv[1];
  host::loop::RealClock clock;
  host::loop::MessageLoop loop(clock);
  // Before any thread starts, so that the signals reach the loop as messages.
  host::loop::SignalWatch signals(loop, {SIGINT, SIGTERM});
  signals.endsBySignal = true;  // after the window has closed, the signal ends the program
  std::string error;
  auto display = host::display::CreateSdlDisplay(&error);
  if (!display) {
    std::fprintf(stderr, "anigif-play: no display to play on: %s\n", error.c_str());
    return 1;
  }

  // The window: black, holding one player control.
  anigif::ucAniGIF::Register();
  host::forms::FormDesign design;
  design.name = "Player";
  design.backColor = 0x000000;
  host::forms::ControlDesign control;
  control.kind = host::forms::ControlKind::User;
  control.userType = "ucAniGIF";
  control.name = "Gif";
  design.controls.push_back(control);
  host::forms::Form form(design, *display, loop);
  // The largest rectangle of the animation's proportions, centred in the window.
  auto fill = [&form] {
    auto& gif = host::forms::UserControlInstance<anigif::ucAniGIF>(form, "Gif");
    const double w = form.screenWidthTwips(), h = form.screenHeightTwips();
    const double aw = std::max(gif.ActualWidth(), 1), ah = std::max(gif.ActualHeight(), 1);
    const double s = std::min(w / aw, h / ah);
    form.get<host::forms::Control>("Gif").move(int32_t((w - aw * s) / 2), int32_t((h - ah * s) / 2),
                                               int32_t(aw * s), int32_t(ah * s));
  };
  bool loaded = false;
  form.onLoad = [&] {
    auto& gif = host::forms::UserControlInstance<anigif::ucAniGIF>(form, "Gif");
    gif.Click = [&form] { form.unload(); };
    loaded = gif.LoadAnimatedGIF_File(file);  // plays at once
    fill();
  };
  form.onResize = fill;
  form.onKeyDown = [&form](int&, int) { form.unload(); };
  signals.onSignal = [&form](int) { form.unload(); };
  try {
    form.load();  // creates the control, runs onLoad, opens the window
  } catch (const host::Error& e) {
    std::fprintf(stderr, "anigif-play: %s\n", e.what());
    return 1;
  }
  if (!loaded) {
    std::fprintf(stderr, "anigif-play: %s: cannot be played (no such file, unreadable, or not a GIF)\n", file.c_str());
    return 1;
  }
  if (seconds > 0)  // on a window handle of its own, so that no control's timer id can meet it
    loop.setTimer(host::forms::NewWindowHandle(), 1, uint32_t(seconds) * 1000,
                  [&form](host::loop::WindowHandle, uint32_t, intptr_t, uint32_t) { form.unload(); });
  return loop.run();
}
