// libFuzzer target: arbitrary bytes through the load pipeline, then a little playback
// (painting and compositing) on a headless form with a virtual clock.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "support/anigif_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static test_support::Host env(80, 60, true, 96, 72);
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
