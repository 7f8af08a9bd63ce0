// The component's load of one GIF with every frame decoded during the load (DelayAnimation
// 0): the parse, the strip, every frame's indices. Prints the median wall time of ROUNDS
// loads and the frame count. The stream is put into the control before each round, outside
// the timing, as the peers it is compared with read their file once.
// Usage: decode_load FILE [ROUNDS=9]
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
  test_support::Host h(8, 8, true, 64, 64);  // a tiny control: the load's own repaint costs next to nothing
  anigif::Inside g(h.gif);
  std::vector<double> ms;
  int32_t frames = 0;
  for (int r = 0; r < rounds; ++r) {
    g.ReleaseAnimation();
    g.delayAnimation = 0;
    g.gifBytes.assign(1, bytes);
    const auto t0 = std::chrono::steady_clock::now();
    const bool loaded = g.LoadGifBytes() > 0;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    frames = loaded ? h.gif->FrameCount() : 0;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("ms %.3f frames %d\n", ms[ms.size() / 2], frames);
  return frames > 0 ? 0 : 1;
}
