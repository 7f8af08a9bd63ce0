// Umbrex.scr: whatever the arguments (show, configure, preview), it opens the same scene.
#include <cstdio>

#include "anigif/core/ucAniGIF.h"
#include "app/UmbrexSS.h"
#include "app/scene.h"
#include "host/display/display.h"
#include "host/forms/forms.h"

int main(int, char**) {
  auto display = host::display::CreateSdlDisplay();
  if (!display) {
    std::fprintf(stderr, "Umbrex.scr: no display available\n");
    return 1;
  }
  host::loop::RealClock clock;
  host::loop::MessageLoop loop(clock);
  host::loop::SystemWallClock wallClock;
  anigif::ucAniGIF::Register();
  host::forms::Form form(umbrex::UmbrexSSDesign(), *display, loop);
  umbrex::UmbrexSS window(form, wallClock);
  form.load();
  if (form.ended()) return 0;
  return loop.run();
}
