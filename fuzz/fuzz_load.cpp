// libFuzzer target: arbitrary bytes through the load pipeline, then a little playback
// (painting and compositing) on a headless form with a virtual clock, under settings
// drawn from the input's last bytes.
#include "fuzz_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static test_support::Host env(80, 60, true, 96, 72);
  auto& g = *env.gif;
  const auto settings = fuzz::Settings::From(data, size);
  settings.applyBeforeLoad(env);
  fuzz::Load(env, data, size);
  if (g.FrameCount() > 0) {
    env.loop.advance(400);
    g.Stretch((settings.stretch + 2) % 5);
    g.Mirrored(settings.mirrored ^ 3);
    g.Action(3);
    env.loop.advance(200);
  }
  anigif::Inside(g).ReleaseAnimation();
  return 0;
}
