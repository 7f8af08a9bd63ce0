// The control's hot paths: loading the scene animation (against giflib decoding the same
// file in the same run), one frame painted full screen, the memory a load keeps, and what
// hostile streams cost.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "support/anigif_host.h"
#include "support/giflib_reader.h"

namespace {

std::vector<uint8_t> SceneGif() {
  std::ifstream f(UMBREX_SOURCE_DIR "/assets/scene.gif", std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

using anigif::Inside;
using test_support::Host;

void BM_LoadScene(benchmark::State& state) {
  const auto bytes = SceneGif();
  Host h(8, 8, true, 64, 64);  // a tiny control: the load's own repaint costs next to nothing
  Inside(h.gif).delayAnimation = 0;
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
  for (auto _ : state) {
    auto gif = test_support::Slurp(bytes);
    if (!gif || gif->ImageCount != 15) state.SkipWithError("giflib failed");
  }
}
BENCHMARK(BM_GiflibSlurpScene)->Unit(benchmark::kMillisecond);

// One tick of the scene full screen: the form redraws what lies behind the control, the
// control composites the next frame and stretches the canvas over the screen, and the
// area is presented.
void BM_PaintSceneFrame(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), hgt = int32_t(state.range(1));
  Host h(w, hgt, true, w, hgt, 0);
  Inside(h.gif).delayAnimation = 0;
  Inside(h.gif).steppedDelay = 100;
  if (h.load(SceneGif()) != 15) state.SkipWithError("load failed");
  for (auto _ : state) h.loop.advance(100);
}
BENCHMARK(BM_PaintSceneFrame)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// Streams of a few dozen bytes that once took seconds and a gigabyte: one frame declaring
// far more area than its data could fill, and small frames spread over an 18,000 x 18,000
// screen. Each is loaded and played for a second on a 480 x 270 control; peak_growth_MB
// is how far the process's peak resident size rose meanwhile.
void BM_LoadHostile(benchmark::State& state) {
  static const char* const kFiles[] = {"frame-larger-than-its-data-could-fill.gif",
                                       "small-frames-spread-over-a-huge-screen.gif"};
  const char* name = kFiles[state.range(0)];
  std::ifstream f(std::string(UMBREX_SOURCE_DIR "/fuzz/regressions/") + name, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
  state.SetLabel(name);
  Host h(480, 270, true, 1920, 1080);
  Inside(h.gif).delayAnimation = 0;
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  for (auto _ : state) {
    h.load(bytes);
    h.loop.advance(1000);
  }
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  state.counters["peak_growth_MB"] = double(after.ru_maxrss - before.ru_maxrss) / 1024;
}
BENCHMARK(BM_LoadHostile)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
