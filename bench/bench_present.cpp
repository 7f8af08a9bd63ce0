// Presenting a full 1920x1080 back buffer through the SDL display (needs $DISPLAY; run it
// under Xvfb: tools/headless-run is not needed, e.g. `xvfb-run -s "-screen 0 1920x1080x24"`).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "host/display/display.h"
#include "host/gdi/gdi.h"

namespace {

void BM_PresentFullScreen(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no DISPLAY");
    return;
  }
  auto display = host::display::CreateSdlDisplay();
  if (!display || !display->open("bench")) {
    state.SkipWithError("no SDL display");
    return;
  }
  using namespace host::gdi;
  BitmapInfoHeader h;
  h.biWidth = display->widthPx();
  h.biHeight = -display->heightPx();
  h.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP back = CreateDIBSection(nullptr, h, nullptr, 0, &bits);
  BitmapView view;
  ViewBitmap(back, &view);
  const Rect all{0, 0, view.width, view.height};
  uint32_t shade = 0;
  for (auto _ : state) {
    auto* p = static_cast<uint32_t*>(bits);
    p[shade % 1000] = shade;  // something changes between presents
    ++shade;
    display->present(view, {all});
    display->pump(0, [](const host::display::InputEvent&) {});
  }
  DeleteObject(back);
}
BENCHMARK(BM_PresentFullScreen)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
