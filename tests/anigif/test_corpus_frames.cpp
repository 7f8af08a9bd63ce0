// Composited frames of other encoders' animations against the expected pictures of
// their test suites.
#include <filesystem>
#include <sstream>

#include "anigif_fixture.h"
#include "support/png_reader.h"

namespace anigif_test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kShowThrough = 0xFF00FF;  // the form's colour: transparent areas

// Expected RGBA (straight alpha) against the presented screen: alpha 0 must show the
// form through, alpha 255 the exact colour.
std::string Compare(const Host& h, const uint8_t* rgba, int w, int hgt, int stride) {
  int bad = 0;
  std::ostringstream first;
  for (int y = 0; y < hgt; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = rgba + size_t(y) * size_t(stride) + size_t(x) * 4;
      const uint32_t have = h.pixel(x, y);
      uint32_t want;
      if (p[3] == 0) want = kShowThrough;
      else if (p[3] == 255) want = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      else continue;
      if (have != want && bad++ == 0)
        first << "first difference at (" << x << "," << y << "): have 0x" << std::hex << have << ", want 0x" << want;
    }
  return bad ? std::to_string(bad) + " pixels differ; " + first.str() : "";
}

struct Player : Host {
  Player() : Host(160, 140, true, 200, 160, kShowThrough) {}
  int32_t start(const std::vector<uint8_t>& bytes) {
    gif->Stretch(0);
    gif->DelayAnimation(0);
    const int32_t n = load(bytes);
    if (n > 0) gif->Action(0);  // frame 1, composited from a clear canvas
    return n;
  }
};

// Where our rules differ from the suite's, by file: the reason and the frames affected.
struct Known { const char* file; int frame; const char* why; };
const Known kKnown[] = {
    {"animated_transparent_firstframerestoreprev_loop", -1,
     "disposal 3 on the first frame is kept as 0 (nothing to restore to)"},
};

const Known* KnownDifference(const std::string& name, int frame) {
  for (const auto& k : kKnown)
    if (name == k.file && (k.frame < 0 || k.frame == frame)) return &k;
  return nullptr;
}

TEST(CorpusFrames, PeterdnSuite) {
  const fs::path dir = SharedDir() + "/corpus/peterdn/gifs";
  if (!fs::exists(dir)) GTEST_SKIP() << "no corpus at " << dir;
  int compared = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() != ".gif") continue;
    const std::string name = e.path().stem().string();
    Player p;
    const int32_t n = p.start(ReadFile(e.path().string()));
    ASSERT_GT(n, 0) << name;
    for (int i = 0;; ++i) {
      const fs::path png = dir / "frames" / (name + "-" + std::to_string(i) + ".png");
      if (!fs::exists(png)) break;
      if (i > 0) p.gif->Action(3);  // the next frame, composited
      const auto want = test_support::ReadPng(png.string());
      ASSERT_TRUE(want.ok()) << png;
      const std::string diff = Compare(p, want.pixels.data(), want.width, want.height, want.width * 4);
      if (const Known* k = KnownDifference(name, i)) {
        if (!diff.empty()) std::cout << "[ known    ] " << name << " frame " << i << ": " << k->why << "\n";
        continue;
      }
      EXPECT_EQ(diff, "") << name << " frame " << i;
      ++compared;
    }
  }
  EXPECT_GT(compared, 30);
}

TEST(CorpusFrames, WuffsAnimatedRedBlue) {
  const std::string base = SharedDir() + "/corpus/wuffs/test/data/animated-red-blue";
  if (!fs::exists(base + ".gif")) GTEST_SKIP() << "no corpus";
  Player p;
  const int32_t n = p.start(ReadFile(base + ".gif"));
  ASSERT_GT(n, 0);
  for (int i = 0; i < n; ++i) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%06d.nie", i);
    const auto nie = ReadFile(base + suffix);
    if (nie.size() < 16) break;
    const int w = nie[8] | nie[9] << 8, h = nie[12] | nie[13] << 8;
    ASSERT_EQ(nie.size(), 16u + size_t(w) * size_t(h) * 4);
    // NIE pixels are BGRA; turn them into RGBA for the comparison.
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (size_t k = 0; k < size_t(w) * size_t(h); ++k) {
      rgba[4 * k] = nie[16 + 4 * k + 2];
      rgba[4 * k + 1] = nie[16 + 4 * k + 1];
      rgba[4 * k + 2] = nie[16 + 4 * k];
      rgba[4 * k + 3] = nie[16 + 4 * k + 3];
    }
    if (i > 0) p.gif->Action(3);
    EXPECT_EQ(Compare(p, rgba.data(), w, h, w * 4), "") << "frame " << i;
  }
}

}  // namespace
}  // namespace anigif_test
