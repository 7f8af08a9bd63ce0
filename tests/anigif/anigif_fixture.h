// A ucAniGIF on a headless form with a virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/anigif_host.h"
#include "support/gif_builder.h"
#include "support/shared_dir.h"

namespace anigif_test {

using anigif::Inside;
using anigif::ucAniGIF;
using test_support::GifBuilder;
using test_support::Host;

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

using test_support::SharedDir;

// Loads a stream through the public byte-array source, as a host program does.
inline bool LoadBytes(ucAniGIF& g, const std::vector<uint8_t>& bytes) {
  return g.LoadAnimatedGIF_Array(host::props::VariantArray::View(bytes.data(), 1, {{0, uint32_t(bytes.size())}}));
}

// The pixel tests' colours, indices 0 to 3, and the characters the screen shows them as;
// '.' is the form's magenta wherever the control leaves it visible.
inline const std::vector<uint32_t> kColors = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
inline const std::vector<std::pair<uint32_t, char>> kLegend = {
    {0xFF00FF, '.'}, {0x000000, 'K'}, {0xFF0000, 'R'}, {0x00FF00, 'G'}, {0x0000FF, 'B'}, {0xFFFFFF, 'W'}, {0xFFFF00, 'Y'}};

// Indices from characters: K R G B = 0 1 2 3.
inline std::vector<uint8_t> Idx(const std::vector<std::string>& rows) {
  std::vector<uint8_t> v;
  for (const auto& r : rows)
    for (char c : r) v.push_back(c == 'R' ? 1 : c == 'G' ? 2 : c == 'B' ? 3 : 0);
  return v;
}

// A control at 1:1 (Stretch 0) with every frame decoded, stopped on frame 1 and painted.
struct Stopped : Host {
  explicit Stopped(const std::vector<uint8_t>& stream, int w = 12, int h = 8) : Host(w, h) {
    gif->Stretch(0);
    gif->DelayAnimation(0);
    EXPECT_GT(load(stream), 0);
    gif->Action(0);
  }
  std::vector<std::string> show(int w, int h) { return rows(0, 0, w, h, kLegend); }
  void step() { gif->Action(3); }
};

}  // namespace anigif_test
