// The component's load of one GIF with every frame decoded during the load (DelayAnimation
// 0, and a strip budget that holds them all): the parse, the strip, every frame's indices. Prints the median wall time of ROUNDS
// loads, the frame count and the median of the page faults a load took. The stream is put into the control before each round, outside
// the timing, as the peers it is compared with read their file once.
// Usage: decode_load FILE [ROUNDS=9]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/anigif_host.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [ROUNDS]\n", argv[0]);
    return 2;
  }
  const int rounds = std::clamp(argc > 2 ? std::atoi(argv[2]) : 9, 1, 101);
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  if (bytes.empty()) {
    std::fprintf(stderr, "%s: nothing to read\n", argv[1]);
    return 1;
  }
  // Every frame decoded during the load, however much memory they take.
  anigif::ucAniGIF::frameStripBudget = int64_t{1} << 40;
  test_support::Host h(8, 8, true, 64, 64);  // a tiny control: the load's own repaint costs next to nothing
  anigif::Inside g(h.gif);
  std::vector<double> ms;
  std::vector<long> faults;
  int32_t frames = 0;
  for (int r = 0; r < rounds; ++r) {
    g.ReleaseAnimation();
    g.delayAnimation = 0;
    g.gifBytes.assign(1, bytes);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto t0 = std::chrono::steady_clock::now();
    const bool loaded = g.LoadGifBytes() > 0;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    getrusage(RUSAGE_SELF, &after);
    faults.push_back(after.ru_minflt - before.ru_minflt);
    frames = loaded ? h.gif->FrameCount() : 0;
  }
  std::sort(ms.begin(), ms.end());
  std::sort(faults.begin(), faults.end());
  // Page faults matter: a fresh page's first write is a fault, and some kernels take
  // microseconds over each.
  std::printf("ms %.3f frames %d page_faults %ld\n", ms[ms.size() / 2], frames, faults[faults.size() / 2]);
  return frames > 0 ? 0 : 1;
}
