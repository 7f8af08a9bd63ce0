#include "tools/anigif/facts.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace anigif_tool {

namespace {

// Past this many runs a list of frames ends with its count: a warning stays one line.
constexpr size_t kRunsListed = 8;

std::string Hex2(uint8_t byte) {
  char s[8];
  std::snprintf(s, sizeof s, "0x%02X", byte);
  return s;
}

std::string ExtensionName(uint8_t label) { return label == 0x01 ? "plain text" : "label " + Hex2(label); }

void CountExtension(std::vector<ExtensionFacts>& seen, const std::string& name) {
  for (ExtensionFacts& e : seen)
    if (e.name == name) {
      ++e.count;
      return;
    }
  seen.push_back({name, 1});
}

// Why a stream the parse found no frame in cannot be shown.
std::string WhyNoFrame(const anigif::ParsedStream& parsed, const StreamFacts& facts) {
  switch (parsed.facts.end) {
    case anigif::StreamEnd::NotAGif:
      return "not a GIF: it does not start with GIF87a or GIF89a";
    case anigif::StreamEnd::NoColorTable:
      return "damaged GIF: frame " + std::to_string(parsed.facts.interlaced.size() + 1) +
             " has no colour table, and the stream no global one";
    case anigif::StreamEnd::EndOfData:
      return "damaged GIF: the stream is cut short before its first frame is complete";
    case anigif::StreamEnd::NotABlock:
      return "damaged GIF: an unknown block (byte " + Hex2(facts.end.byte) + " at offset " +
             std::to_string(facts.end.offset) + ") comes before any frame";
    case anigif::StreamEnd::ImageTooLarge:
      return "damaged GIF: the image data of frame 1 is far too short for its size";
    default:
      return "damaged GIF: no frame could be decoded";
  }
}

// How the stream ends, where that loses something or may have.
void AddEndWarnings(const anigif::ParsedStream& parsed, int32_t count, StreamFacts& facts) {
  const std::string kept = std::to_string(count), next = std::to_string(count + 1);
  const anigif::ImageSpan& last = parsed.imageSpans(count);
  switch (parsed.facts.end) {
    case anigif::StreamEnd::EndOfData:
      // An image whose data claims more bytes than are left ends the walk past the end.
      if (parsed.facts.endPosition > facts.sizeBytes + 1)
        facts.warnings.push_back("the stream is cut short inside frame " + next + ", which is left out");
      else if (int64_t(last.start) + last.length - 1 >= facts.sizeBytes)
        facts.warnings.push_back("the stream ends without a trailer after frame " + kept + "; it may be cut short");
      else
        facts.warnings.push_back("the stream is cut short after frame " + kept + "; what follows it is incomplete");
      break;
    case anigif::StreamEnd::NotABlock:
      facts.warnings.push_back("an unknown block (byte " + Hex2(facts.end.byte) + " at offset " +
                               std::to_string(facts.end.offset) + ") ends the stream after frame " + kept + "; the " +
                               std::to_string(facts.end.ignoredBytes) + " bytes from there on are ignored");
      break;
    case anigif::StreamEnd::ImageTooLarge:
      facts.warnings.push_back("frame " + next + " is damaged (its image data cannot fill its size) and left out, " +
                               "with all that follows it");
      break;
    case anigif::StreamEnd::TooManyFrames:
      facts.warnings.push_back("only the first " + kept + " frames are played; the rest of the stream is left out");
      break;
    default:
      break;
  }
}

// A background index beyond the global colour table, transparent indices beyond their
// frames' tables.
void AddIndexWarnings(StreamFacts& facts) {
  auto entriesOf = [&](int32_t table) -> int32_t {
    for (const TableFacts& t : facts.tables)
      if (t.index == table) return int32_t(t.colors.size());
    return 0;
  };
  const int32_t global = entriesOf(0);
  if (global > 0 && facts.backgroundIndex >= global)
    facts.warnings.push_back("background index " + std::to_string(facts.backgroundIndex) +
                             " is beyond the global colour table (" + std::to_string(global) + " entries)");
  std::vector<int32_t> beyond;
  for (size_t i = 0; i < facts.frames.size(); ++i) {
    const FrameFacts& f = facts.frames[i];
    if (f.transparentIndex >= 0 && f.transparentIndex >= entriesOf(f.colorTable)) beyond.push_back(int32_t(i + 1));
  }
  if (beyond.size() == 1) {
    const FrameFacts& f = facts.frames[size_t(beyond[0] - 1)];
    facts.warnings.push_back(FrameList(beyond) + ": transparent index " + std::to_string(f.transparentIndex) +
                             " is beyond its colour table (" + std::to_string(entriesOf(f.colorTable)) +
                             " entries)");
  } else if (!beyond.empty()) {
    facts.warnings.push_back(FrameList(beyond) +
                             ": the transparent index is beyond the colour table");
  }
}

}  // namespace

std::string FrameList(const std::vector<int32_t>& frames) {
  std::string s;
  size_t runs = 0;
  for (size_t i = 0; i < frames.size();) {
    size_t j = i;
    while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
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

std::string ParseFacts(const anigif::Array1<uint8_t>& stream, int32_t minFrameDelayMs, int32_t steppedDelayMs,
                       StreamFacts& facts) {
  facts = {};
  facts.sizeBytes = stream.empty() ? 0 : int64_t(stream.count());
  anigif::ParsedStream parsed;
  const int32_t count = anigif::ParseGifStream(stream, parsed);
  const anigif::StreamFacts& s = parsed.facts;
  facts.signature = s.signature;
  facts.declaredWidth = s.declaredWidth;
  facts.declaredHeight = s.declaredHeight;
  facts.backgroundIndex = s.backgroundIndex;
  facts.aspect = s.aspect;
  facts.comments = s.comments;
  for (const std::string& id : s.applications)
    CountExtension(facts.extensions, id.empty() ? "application without identifier" : id);
  for (const uint8_t label : s.otherExtensions) CountExtension(facts.extensions, ExtensionName(label));
  facts.end.kind = s.end;
  facts.end.offset = std::clamp<int64_t>(int64_t(s.endPosition) - 1, 0, facts.sizeBytes);
  if (s.end == anigif::StreamEnd::Trailer || s.end == anigif::StreamEnd::NotABlock) {
    facts.end.byte = stream(s.endPosition);
    facts.end.ignoredBytes = facts.sizeBytes - facts.end.offset - (s.end == anigif::StreamEnd::Trailer ? 1 : 0);
  }
  if (count == 0) return WhyNoFrame(parsed, facts);

  facts.width = parsed.screenWidth;
  facts.height = parsed.screenHeight;
  facts.loopCount = parsed.loopCount;
  // Before any pass is played, the passes left are those the component will play.
  facts.passes = std::min(parsed.loopCount, int32_t(INT16_MAX));
  std::vector<int32_t> firstUse(parsed.colorTables.size(), 0);
  for (int32_t k = 1; k <= count; ++k) {
    const anigif::GifFrame& f = parsed.frames(k);
    const int32_t played = steppedDelayMs != 0 ? steppedDelayMs : std::max(f.delay, minFrameDelayMs);
    const bool interlaced = size_t(k) <= s.interlaced.size() && s.interlaced[size_t(k) - 1] != 0;
    facts.frames.push_back({f.left, f.top, f.width, f.height, played, f.delay, f.disposal,
                            f.transparentFlag ? int32_t(f.transparentIndex) : -1, f.colorTable, interlaced});
    if (f.colorTable >= 0 && size_t(f.colorTable) < firstUse.size() && firstUse[size_t(f.colorTable)] == 0)
      firstUse[size_t(f.colorTable)] = k;
  }
  // The global table whenever the stream has one; a local table only where a frame that
  // was kept brings it (a table read just before the stream broke off belongs to none).
  for (size_t t = 0; t < parsed.colorTables.size(); ++t) {
    const anigif::ColorTable& table = parsed.colorTables[t];
    const uint32_t entries = std::min<uint32_t>(table[256], 256);
    if (t == 0 ? entries > 0 : firstUse[t] > 0)
      facts.tables.push_back({int32_t(t), t == 0 ? 0 : firstUse[t], {table.begin(), table.begin() + entries}});
  }
  AddEndWarnings(parsed, count, facts);
  AddIndexWarnings(facts);
  return "";
}

}  // namespace anigif_tool
