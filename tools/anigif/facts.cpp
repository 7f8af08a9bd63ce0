/*
 * Turns the frames library's parse into the facts and warnings the commands print. OpenWithFacts
 * resets the facts and lets the library examine the bytes. It then copies the stream's header,
 * loop, extension, ending and per-frame records, numbers the colour tables, and adds warnings for
 * the ending and for indices beyond tables. DecodeWarnings adds what decoding found, and FrameList
 * names the frames each warning concerns. A GIF the player refuses still leaves its facts filled,
 * but OpenWithFacts returns nullptr with the refusal in `why`.
 */
#include "tools/anigif/facts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace anigif_tool {

namespace {

// Past this many runs a list of frames ends with its count: a warning stays one line.
constexpr size_t kRunsListed = 8;

// Label 0x01 is plain text; any other label is named by its low byte in hex, so 0x1FF gives "label
// 0xFF".
std::string ExtensionName(int32_t label) {
  if (label == 0x01) return "plain text";
  char s[16];
  std::snprintf(s, sizeof s, "label 0x%02X", unsigned(label & 0xFF));
  return s;
}

// A linear search by name, so two extensions with the same identifier collapse into one entry with
// count 2.
void CountExtension(std::vector<ExtensionFacts>& seen, const std::string& name) {
  for (ExtensionFacts& e : seen)
    if (e.name == name) {
      ++e.count;
      return;
    }
  seen.push_back({name, 1});
}

// A background index beyond the global colour table, transparent indices beyond their
// frames' tables.
void AddIndexWarnings(const anigif::GifFrames& gif, StreamFacts& facts) {
  const int32_t global = gif.stream().globalColors;
  // A stream without a global table has no background index to check.
  if (global > 0 && facts.backgroundIndex >= global)
    facts.warnings.push_back("background index " + std::to_string(facts.backgroundIndex) +
                             " is beyond the global colour table (" + std::to_string(global) + " entries)");
  std::vector<int32_t> beyond;
  for (int32_t n = 1; n <= gif.frameCount(); ++n) {
    const anigif::FrameRecord& f = gif.frame(n);
    if (f.transparentIndex >= 0 && f.transparentIndex >= f.colorCount) beyond.push_back(n);
  }
  // One frame gets its own index and table size in the warning; several share a summary line,
  // since their numbers may differ.
  if (beyond.size() == 1) {
    const anigif::FrameRecord& f = gif.frame(beyond[0]);
    facts.warnings.push_back(FrameList(beyond) + ": transparent index " + std::to_string(f.transparentIndex) +
                             " is beyond its colour table (" + std::to_string(f.colorCount) + " entries)");
  } else if (!beyond.empty()) {
    facts.warnings.push_back(FrameList(beyond) + ": the transparent index is beyond the colour table");
  }
}

}  // namespace

// Groups consecutive numbers into runs: for {2,3,4,5,9} the inner loop stretches 2 to 5, giving
// "frames 2-5, 9".
std::string FrameList(const std::vector<int32_t>& frames) {
  std::string s;
  size_t runs = 0;
  for (size_t i = 0; i < frames.size();) {
    size_t j = i;
    while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
    // The check comes before run nine is named, so exactly eight runs are listed and then the
    // total count.
    if (runs == kRunsListed) {
      s.append(", ... (").append(std::to_string(frames.size())).append(" frames)");
      break;
    }
    if (runs++) s += ", ";
    s += std::to_string(frames[i]);
    if (j > i) s.append("-").append(std::to_string(frames[j]));
    i = j + 1;
  }
  std::string named(frames.size() == 1 ? "frame " : "frames ");
  return named.append(s);
}

std::unique_ptr<anigif::GifFrames> OpenWithFacts(std::vector<uint8_t> bytes, int32_t minFrameDelayMs,
                                                 int32_t steppedDelayMs, StreamFacts& facts, std::string& why) {
  // Reset first, so a failed Examine leaves `parsed` false and no facts from an earlier call.
  facts = {};
  facts.sizeBytes = int64_t(bytes.size());
  std::unique_ptr<anigif::GifFrames> gif = anigif::GifFrames::Examine(std::move(bytes), &why);
  if (!gif) return nullptr;
  facts.parsed = true;
  const anigif::StreamRecord& s = gif->stream();
  facts.signature = s.signature;
  facts.declaredWidth = s.declaredWidth;
  facts.declaredHeight = s.declaredHeight;
  facts.width = gif->width();
  facts.height = gif->height();
  facts.backgroundIndex = s.backgroundIndex;
  facts.aspect = s.aspect;
  facts.loopCount = s.loopCount;
  facts.loopBlock = s.loopBlock;
  // Before any pass is played, the passes left are those the component will play.
  facts.passes = std::min(s.loopCount, int32_t(INT16_MAX));
  facts.comments = s.comments;
  for (const std::string& id : s.applications)
    CountExtension(facts.extensions, id.empty() ? "application without identifier" : id);
  for (const int32_t label : s.otherExtensions) CountExtension(facts.extensions, ExtensionName(label));
  facts.complete = s.complete;
  facts.ending = s.ending;
  facts.endOffset = s.endOffset;
  facts.endsInImage = s.endsInImage;
  if (s.endsInImage) {
    const anigif::FrameRecord& e = s.endImage;
    facts.endImageOffset = e.offset;
    // The end image is never played, so its played and file delays are both the stream's own.
    facts.endImage = {e.left, e.top, e.width, e.height, e.delayMs, e.delayMs, e.disposal, e.transparentIndex,
                      e.colorTable, e.interlaced};
  }
  // Tables are pushed in frame order. With a global table present, a frame using local table 1
  // adds it while only the global is recorded; a later frame reusing table 1 does not add it
  // again.
  if (s.globalColors > 0) facts.tables.push_back({0, 0, gif->colorTable(0)});
  for (int32_t n = 1; n <= gif->frameCount(); ++n) {
    const anigif::FrameRecord& f = gif->frame(n);
    // A stepped delay replaces every frame's own delay. Otherwise a delay below the minimum is
    // raised to it, so 0 ms with a minimum of 20 plays 20.
    const int32_t played = steppedDelayMs != 0 ? steppedDelayMs : std::max(f.delayMs, minFrameDelayMs);
    facts.frames.push_back({f.left, f.top, f.width, f.height, played, f.delayMs, f.disposal, f.transparentIndex,
                            f.colorTable, f.interlaced});
    // Local tables are numbered in the order frames bring them.
    if (f.colorTable > int32_t(facts.tables.size()) - (s.globalColors > 0 ? 1 : 0))
      facts.tables.push_back({f.colorTable, n, gif->colorTable(f.colorTable)});
  }
  // Where the end is the refusal itself, the refusal says it.
  if (!s.complete && gif->refusal().find(s.ending) == std::string::npos) facts.warnings.push_back(s.ending);
  AddIndexWarnings(*gif, facts);
  // A refused GIF falls through: it gathers first-frame decode warnings and returns nullptr.
  if (gif->refusal().empty()) return gif;
  // Open decoded the first frame where the refusal came no earlier: what it found is part
  // of why.
  for (std::string& w : DecodeWarnings(*gif, 1)) facts.warnings.push_back(std::move(w));
  facts.refusal = why = gif->refusal();
  return nullptr;
}

std::vector<std::string> DecodeWarnings(const anigif::GifFrames& gif, int32_t last) {
  std::vector<std::string> warnings;
  std::vector<int32_t> undecodable, beyond;
  for (int32_t n = 1; n <= last && n <= gif.frameCount(); ++n) {
    const anigif::GifFrames::Decoded d = gif.decoded(n);
    const anigif::FrameRecord& f = gif.frame(n);
    // Frames whose decoding is not yet known, and empty frames, yield no warning.
    if (!d.known || f.width <= 0 || f.height <= 0) continue;
    // A frame with no rows joins the shared list; a partial one gets its own line, such as 3 of 10
    // rows.
    if (d.rows == 0) undecodable.push_back(n);
    else if (d.rows < f.height)
      warnings.push_back("frame " + std::to_string(n) + ": its image data breaks off after " + std::to_string(d.rows) +
                         " of " + std::to_string(f.height) + " rows");
    if (d.indexBeyondTable) beyond.push_back(n);
  }
  if (!undecodable.empty())
    warnings.push_back(FrameList(undecodable) + (undecodable.size() == 1 ? " cannot be decoded and is left out"
                                                                         : " cannot be decoded and are left out"));
  if (!beyond.empty()) warnings.push_back(FrameList(beyond) + ": pixels with an index beyond the colour table (drawn black)");
  return warnings;
}

}  // namespace anigif_tool
