// The control's hot paths: loading the scene animation (against giflib decoding the same
// file in the same run), one frame painted full screen, and the memory a load keeps.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "anigif/core/ucAniGIF.h"
#include "host/display/display.h"
#include "host/forms/forms.h"

namespace {

std::vector<uint8_t> SceneGif() {
  std::ifstream f(UMBREX_SOURCE_DIR "/assets/scene.gif", std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

struct Host {
  host::display::HeadlessDisplay screen;
  host::loop::VirtualClock clock;
  host::loop::MessageLoop loop{clock};
  std::unique_ptr<host::forms::Form> form;
  anigif::ucAniGIF* gif = nullptr;
  Host(int w, int h) : screen(w, h, 96) {
    anigif::ucAniGIF::Register();
    host::forms::FormDesign d;
    d.backColor = 0;
    host::forms::ControlDesign c;
    c.kind = host::forms::ControlKind::User;
    c.userType = "ucAniGIF";
    c.name = std::string(1, 'g');  // GCC 12 warns (falsely) on assigning a one-letter literal here
    c.width = w * 15;
    c.height = h * 15;
    d.controls.push_back(c);
    form = std::make_unique<host::forms::Form>(d, screen, loop);
    form->onControlCreated = [this](host::forms::Control& ctl) {
      gif = dynamic_cast<anigif::ucAniGIF*>(&dynamic_cast<host::forms::UserControlSite&>(ctl).instance());
    };
    form->load();
  }
  int32_t load(const std::vector<uint8_t>& bytes) {
    gif->gifBytes.resize(int32_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), gif->gifBytes.raw().begin());
    return gif->LoadGifBytes();
  }
};

void BM_LoadScene(benchmark::State& state) {
  const auto bytes = SceneGif();
  Host h(8, 8);  // a tiny control: the load's own repaint costs next to nothing
  h.gif->delayAnimation = 0;
  for (auto _ : state) {
    if (h.load(bytes) != 15) state.SkipWithError("load failed");
  }
  // What a loaded animation keeps: the 8-bit strip, the 24-bit canvas and its mask.
  const double kept = double(anigif::DibRowBytes(8, 499 * 15)) * 281 + double(anigif::DibRowBytes(24, 499)) * 281 +
                      double(anigif::DibRowBytes(1, 499)) * 281;
  state.counters["kept_MB"] = kept / 1e6;
  state.counters["rgba_frames_MB"] = 15.0 * 499 * 281 * 4 / 1e6;
}
BENCHMARK(BM_LoadScene)->Unit(benchmark::kMillisecond);

void BM_GiflibSlurpScene(benchmark::State& state) {
  const auto bytes = SceneGif();
  struct Reader { const std::vector<uint8_t>* b; size_t pos; };
  for (auto _ : state) {
    Reader r{&bytes, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&r, [](GifFileType* f, GifByteType* out, int n) {
      auto* rd = static_cast<Reader*>(f->UserData);
      const size_t take = std::min(size_t(n), rd->b->size() - rd->pos);
      std::memcpy(out, rd->b->data() + rd->pos, take);
      rd->pos += take;
      return int(take);
    }, &err);
    if (DGifSlurp(gif) != GIF_OK || gif->ImageCount != 15) state.SkipWithError("giflib failed");
    DGifCloseFile(gif, &err);
  }
}
BENCHMARK(BM_GiflibSlurpScene)->Unit(benchmark::kMillisecond);

// One tick of the scene at 1920x1080: the form redraws what lies behind the control, the
// control composites the next frame and stretches the canvas over the screen, and the
// area is presented.
void BM_PaintSceneFrame1080(benchmark::State& state) {
  Host h(1920, 1080);
  h.gif->delayAnimation = 0;
  h.gif->steppedDelay = 100;
  if (h.load(SceneGif()) != 15) state.SkipWithError("load failed");
  for (auto _ : state) h.loop.advance(100);
}
BENCHMARK(BM_PaintSceneFrame1080)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
