// The control's hot paths: loading the scene animation (against giflib decoding the same
// file in the same run), one frame painted full screen, the memory a load keeps, and what
// hostile streams cost.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "support/anigif_host.h"
#include "support/giflib_reader.h"

namespace {

std::vector<uint8_t> SceneGif() {
  std::ifstream f(UMBREX_SOURCE_DIR "/assets/scene.gif", std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

using test_support::Host;

// A figure of /proc/self/status in kB ("VmRSS:", "VmHWM:"); -1 when it is not there.
long StatusKB(const std::string& field) {
  std::ifstream f("/proc/self/status");
  for (std::string line; std::getline(f, line);)
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
  return -1;
}

// What `work` makes resident, measured in a child process of its own so that the
// benchmark's own high-water mark does not hide it: after `setup`, the free memory the
// allocator holds (from the runs before) goes back to the system and the peak is reset,
// so that the work's allocations show as they would in a fresh process; then `work`
// runs. The growth of the resident size at its end (kept) and of its peak, in MB.
struct Growth {
  double keptMB = -1, peakMB = -1;
};
Growth MeasureInChild(const std::function<void()>& setup, const std::function<void()>& work) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);  // large blocks mapped afresh, as at start
    setup();
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long start = StatusKB("VmRSS:");
    work();
    const Growth g{double(StatusKB("VmRSS:") - start) / 1024, double(StatusKB("VmHWM:") - start) / 1024};
    (void)!write(fds[1], &g, sizeof g);
    _exit(0);
  }
  close(fds[1]);
  Growth g;
  if (pid < 0 || read(fds[0], &g, sizeof g) != ssize_t(sizeof g)) g = {};
  close(fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return g;
}

void BM_LoadScene(benchmark::State& state) {
  const auto bytes = SceneGif();
  // A tiny control: the load's own repaint costs next to nothing.
  auto host = [] { return std::make_unique<Host>(8, 8, true, 64, 64); };
  auto h = host();
  h->gif->DelayAnimation(0);
  for (auto _ : state) {
    if (h->load(bytes) != 15) state.SkipWithError("load failed");
  }
  // What a loaded animation keeps once it has played a pass: frames, canvas, mask and
  // the composited frames kept to paint them again.
  std::unique_ptr<Host> played;
  const Growth g = MeasureInChild([&] { played = host(); played->gif->DelayAnimation(0); },
                                  [&] {
                                    played->load(bytes);
                                    played->loop.advance(1500);
                                  });
  state.counters["kept_MB"] = g.keptMB;
  state.counters["peak_MB"] = g.peakMB;
}
BENCHMARK(BM_LoadScene)->Unit(benchmark::kMillisecond);

void BM_GiflibSlurpScene(benchmark::State& state) {
  const auto bytes = SceneGif();
  for (auto _ : state) {
    auto gif = test_support::Slurp(bytes);
    if (!gif || gif->ImageCount != 15) state.SkipWithError("giflib failed");
  }
  // What giflib keeps of the slurped file: every frame's indices.
  test_support::SlurpedGif kept;
  const Growth g = MeasureInChild([] {}, [&] { kept = test_support::Slurp(bytes); });
  state.counters["kept_MB"] = g.keptMB;
  state.counters["peak_MB"] = g.peakMB;
}
BENCHMARK(BM_GiflibSlurpScene)->Unit(benchmark::kMillisecond);

// One tick of the scene full screen: the form redraws what lies behind the control, the
// control composites the next frame and stretches the canvas over the screen, and the
// area is presented.
void BM_PaintSceneFrame(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), hgt = int32_t(state.range(1));
  Host h(w, hgt, true, w, hgt, 0);
  h.gif->DelayAnimation(0);
  h.gif->SteppedDelay(100);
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
// is how far the peak resident size rose meanwhile, once, in a process of its own.
void BM_LoadHostile(benchmark::State& state) {
  static const char* const kFiles[] = {"frame-larger-than-its-data-could-fill.gif",
                                       "small-frames-spread-over-a-huge-screen.gif"};
  const char* name = kFiles[state.range(0)];
  std::ifstream f(std::string(UMBREX_SOURCE_DIR "/fuzz/regressions/") + name, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), {}};
  state.SetLabel(name);
  auto host = [] {
    auto h = std::make_unique<Host>(480, 270, true, 1920, 1080);
    h->gif->DelayAnimation(0);
    return h;
  };
  auto playOnce = [&](Host& h) {
    h.load(bytes);
    h.loop.advance(1000);
  };
  auto h = host();
  for (auto _ : state) playOnce(*h);
  std::unique_ptr<Host> once;
  state.counters["peak_growth_MB"] = MeasureInChild([&] { once = host(); }, [&] { playOnce(*once); }).peakMB;
}
BENCHMARK(BM_LoadHostile)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
