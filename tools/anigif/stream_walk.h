// A walk over a GIF stream's blocks for the facts the component's parser passes over:
// the header's own screen, background and aspect, each image's interlace flag, comments,
// extensions by name, and where and why the blocks stop.
// FIXME: a stopgap in the tool until the frames library reports these facts itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/anigif/facts.h"

namespace anigif_tool {

struct WalkedImage {
  int64_t start = 0;  // offset of its 0x2C, from 0
  int32_t width = 0, height = 0;
  bool interlaced = false;
  bool localTable = false;
  bool complete = false;  // its data sub-blocks end with their terminator within the stream
};

struct StreamWalk {
  std::string signature;
  int32_t declaredWidth = 0, declaredHeight = 0;
  int32_t backgroundIndex = 0, aspect = 0;
  int32_t globalEntries = 0;  // 0: no global colour table
  std::vector<WalkedImage> images;  // every image met, the last one perhaps cut off
  std::vector<std::string> comments;
  std::vector<ExtensionFacts> extensions;
  StreamEnd end;
  bool cutInsideExtension = false;  // the stream ended inside an extension block
};

// Walks `size` bytes that start with a GIF signature. Never reads outside them.
StreamWalk WalkStream(const uint8_t* data, size_t size);

// Why the component's parse found no frame where the walk met images, in the words the
// tool prints ("damaged GIF: ..."); the general words when the walk cannot tell.
std::string WhyNoFrame(const StreamWalk& walk);

// Adds what the walk found to the facts of the component's parse: `starts` holds the
// offset of each parsed frame's image (its 0x2C), in order. The parse decides which
// images are frames; the walk says why the others are not, and how the stream ends.
void AddWalkFacts(const StreamWalk& walk, const std::vector<int64_t>& starts, StreamFacts& facts);

}  // namespace anigif_tool
