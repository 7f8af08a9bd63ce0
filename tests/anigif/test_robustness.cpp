// Hostile inputs kept in fuzz/regressions: each loads to the frames it should, or is
// refused, plays under every mirror and stretch setting, and leaves nothing behind (the
// sanitizer build runs them too).
#include <filesystem>
#include <map>

#include "anigif_fixture.h"

namespace anigif_test {
namespace {

TEST(Regressions, KeptInputsLoadAsTheyShouldAndPlay) {
  // Frames once all are decoded; files not listed here only have to run cleanly.
  const std::map<std::string, int> frames = {
      {"first-frame-undecodable.gif", 0},
      {"frame-cut-at-a-sub-block-boundary.gif", 2},
      {"frame-larger-than-its-data-could-fill.gif", 0},
      {"frame-of-210-megapixels-far-down-from-a-few-bytes.gif", 0},
      {"frame-of-656-megapixels-from-115-bytes.gif", 0},
      {"frame-with-a-code-size-above-8.gif", 2},  // that frame leaves
      {"frame-with-an-undefined-lzw-code.gif", 3},
      {"indices-beyond-the-colour-table.gif", 2},
      {"lower-case-signature.gif", 3},
      {"small-frame-far-out-on-a-large-screen.gif", 0},
      {"small-frames-spread-over-a-huge-screen.gif", 0},
      {"zero-width-frame-restoring-to-previous.gif", 2},
  };
  const std::filesystem::path dir = UMBREX_SOURCE_DIR "/fuzz/regressions";
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const auto bytes = ReadFile(entry.path().string());
    for (int delayAnimation : {0, 1})
      for (int mirrored : {0, 3})
        for (int stretch : {0, 2}) {
          SCOPED_TRACE(name + ", DelayAnimation " + std::to_string(delayAnimation) + ", Mirrored " +
                       std::to_string(mirrored) + ", Stretch " + std::to_string(stretch));
          Host h(40, 30);
          const int baseline = host::gdi::LiveObjectCount();
          h.gif->DelayAnimation(delayAnimation);
          h.gif->Mirrored(mirrored);
          h.gif->Stretch(stretch);
          h.load(bytes);
          h.loop.advance(20);
          if (frames.count(name)) {
            EXPECT_EQ(h.gif->FrameCount(), frames.at(name));
          }
          h.loop.advance(300);
          h.gif->Action(3);
          h.gif->Mirrored(mirrored ^ 1);
          h.loop.advance(300);
          Inside(h.gif).ReleaseAnimation();
          EXPECT_EQ(host::gdi::LiveObjectCount(), baseline);
        }
  }
}

}  // namespace
}  // namespace anigif_test
