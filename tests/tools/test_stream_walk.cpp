// The tool's walk over a stream's blocks reads whatever a user hands it: every truncation
// and byte changes at every position of a stream rich in blocks must stay within the
// bytes given (the sanitizer build sees every read) and give a consistent account.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/gif_builder.h"
#include "tools/anigif/stream_walk.h"

namespace {

using test_support::GifBuilder;

std::vector<uint8_t> ManyBlocks() {
  return GifBuilder()
      .header("GIF89a", 8, 4, 2)
      .comment("a comment")
      .application("XMP DataXMP", {1, 2, 3})
      .loops(2)
      .raw({0x21, 0x01, 2, 0, 0, 0})
      .gce(1, 5, 2)
      .image(0, 0, 4, 2, {1, 2, 3, 0, 0, 3, 2, 1}, 1)
      .raw({0x00})
      .image(4, 2, 2, 2, {1, 1, 1, 1}, 0, {}, true)
      .trailer()
      .bytes;
}

// The walk's account of `bytes`, checked against their length; parse starts are the
// complete images', as the component's parse would keep them at most.
void WalkChecked(const std::vector<uint8_t>& bytes) {
  const std::vector<uint8_t> exact(bytes);  // no slack after the last byte
  const anigif_tool::StreamWalk walk = anigif_tool::WalkStream(exact.data(), exact.size());
  ASSERT_LE(walk.end.offset, int64_t(exact.size()));
  ASSERT_GE(walk.end.ignoredBytes, 0);
  std::vector<int64_t> starts;
  for (const auto& image : walk.images) {
    ASSERT_LT(image.start, int64_t(exact.size()));
    if (image.complete) starts.push_back(image.start);
  }
  anigif_tool::StreamFacts facts;
  facts.frames.resize(starts.size());
  anigif_tool::AddWalkFacts(walk, starts, facts);
  EXPECT_LE(facts.warnings.size(), 1u);
  anigif_tool::WhyNoFrame(walk);
}

TEST(StreamWalk, EveryTruncationAndChangedByteStaysWithinTheStream) {
  const std::vector<uint8_t> whole = ManyBlocks();
  for (size_t n = 6; n <= whole.size(); ++n) WalkChecked({whole.begin(), whole.begin() + long(n)});
  for (size_t at = 6; at < whole.size(); ++at)
    for (const uint8_t value : {0x00, 0x01, 0x21, 0x2C, 0x3B, 0x80, 0xF9, 0xFE, 0xFF}) {
      std::vector<uint8_t> changed = whole;
      changed[at] = value;
      WalkChecked(changed);
    }
  std::mt19937 random(25);  // a fixed seed: the same streams on every run
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> changed = whole;
    for (int k = 0; k < 4; ++k) changed[6 + random() % (changed.size() - 6)] = uint8_t(random());
    WalkChecked(changed);
  }
}

}  // namespace
