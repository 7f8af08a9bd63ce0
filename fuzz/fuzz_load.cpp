// libFuzzer target: arbitrary bytes through the load pipeline, then a little playback
// (painting and compositing) on a headless form with a virtual clock.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "anigif/core/ucAniGIF.h"
#include "host/display/display.h"
#include "host/forms/forms.h"

namespace {

struct Env {
  host::display::HeadlessDisplay screen{96, 72, 96};
  host::loop::VirtualClock clock;
  host::loop::MessageLoop loop{clock};
  std::unique_ptr<host::forms::Form> form;
  anigif::ucAniGIF* gif = nullptr;
  Env() {
    anigif::ucAniGIF::Register();
    host::forms::FormDesign d;
    host::forms::ControlDesign c;
    c.kind = host::forms::ControlKind::User;
    c.userType = "ucAniGIF";
    c.name = "g";
    c.width = 80 * 15;
    c.height = 60 * 15;
    d.controls.push_back(c);
    form = std::make_unique<host::forms::Form>(d, screen, loop);
    form->onControlCreated = [this](host::forms::Control& ctl) {
      gif = dynamic_cast<anigif::ucAniGIF*>(&dynamic_cast<host::forms::UserControlSite&>(ctl).instance());
    };
    form->load();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Env env;
  auto& g = *env.gif;
  g.delayAnimation = size > 0 ? data[0] & 3 : 1;
  g.Mirrored(size > 1 ? data[1] & 3 : 0);
  g.gifBytes.resize(int32_t(size));
  std::copy(data, data + size, g.gifBytes.raw().begin());
  if (g.LoadGifBytes() > 0) {
    env.loop.advance(400);
    g.Stretch(size > 2 ? data[2] % 5 : 1);
    g.Action(3);
    env.loop.advance(200);
  }
  g.ReleaseAnimation();
  return 0;
}
