// What the commands say about a GIF, kept apart from where it comes from: the stream's
// own facts, its frames as the component plays them, and what is wrong with it. `info`
// prints these; `frames`, `frame` and `export` print only the warnings.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "anigif/frames/frames.h"

namespace anigif_tool {

struct FrameFacts {
  int32_t left = 0, top = 0, width = 0, height = 0;
  int32_t delayMs = 0;      // the interval the clock gives the frame
  int32_t fileDelayMs = 0;  // the delay the stream asks for
  int32_t disposal = 0;     // as the component applies it: 0 none, 1 keep, 2 clear, 3 restore
  int32_t transparentIndex = -1;  // -1: no transparent colour
  int32_t colorTable = 0;   // 0 the global table, n the n-th local one
  bool interlaced = false;
};

struct TableFacts {
  int32_t index = 0;        // 0 global, n the n-th local table
  int32_t firstFrame = 0;   // the frame that brings a local table; 0 for the global one
  std::vector<uint32_t> colors;  // 0xRRGGBB, one per entry
};

// An extension other than graphic control and comment, by name: an application
// extension's identifier and code ("NETSCAPE2.0"), "plain text", or "label 0xNN".
struct ExtensionFacts {
  std::string name;
  int32_t count = 0;
};

struct StreamFacts {
  std::string signature;  // as written, "GIF89a"
  int64_t sizeBytes = 0;
  int32_t declaredWidth = 0, declaredHeight = 0;  // the logical screen the header declares
  int32_t width = 0, height = 0;                  // what the frames cover
  int32_t backgroundIndex = 0;
  int32_t aspect = 0;     // the header's byte: 0 none, else (aspect + 15) / 64
  int32_t loopCount = 0;  // as the stream gives it, 0 for ever
  bool loopBlock = false; // the stream gives the count; without it the player loops for ever
  int32_t passes = 0;     // what the component plays: the count held in 16 bits
  std::vector<FrameFacts> frames;
  std::vector<TableFacts> tables;  // the global one (when the stream has one) first
  std::vector<std::string> comments;
  std::vector<ExtensionFacts> extensions;
  bool complete = true;  // it ends with its trailer
  std::string ending;    // otherwise why it ends where it does, as the frames library says
  int64_t endOffset = 0;  // where the parse stopped, in bytes from 0
  // The image the parse stopped in, which is not among the frames: its place, size,
  // interlace flag and table as far as its descriptor was read (table -1: none).
  bool endsInImage = false;
  int64_t endImageOffset = 0;
  FrameFacts endImage;
  // What a careful reader of the file should know: it is cut short, damaged frames are
  // left out, indices lie beyond their tables. Whole sentences without the file's name.
  std::vector<std::string> warnings;
  bool parsed = false;   // it starts as a GIF, so the facts above are its own
  std::string refusal;   // why the player refuses it; "" when it plays
};

// Opens `bytes` with the frames library, which decodes only the first frame, and gathers
// the facts of the stream and its frames with the warnings they give. `minFrameDelayMs`
// and `steppedDelayMs` are the player's, for the delays as played. Returns the opened
// GIF, or nullptr with why it does not open in `why`; a GIF the player refuses still
// gives the facts its parse found (`parsed`), its refusal being `why`.
std::unique_ptr<anigif::GifFrames> OpenWithFacts(std::vector<uint8_t> bytes, int32_t minFrameDelayMs,
                                                 int32_t steppedDelayMs, StreamFacts& facts, std::string& why);

// Warnings for what decoding found in the frames composited so far (1 .. last): frames
// that cannot be decoded (the player leaves them out), image data that breaks off, pixels
// whose index lies beyond their colour table.
std::vector<std::string> DecodeWarnings(const anigif::GifFrames& gif, int32_t last);

// "frame 3", "frames 2-5, 9": frame numbers in order, as a warning names them.
std::string FrameList(const std::vector<int32_t>& frames);

}  // namespace anigif_tool
