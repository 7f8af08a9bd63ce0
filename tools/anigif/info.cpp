// anigif info: what a GIF holds and how the component plays it, from the frames library's
// reading of the stream (which decodes the first frame only), as text or as JSON.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/anigif/commands.h"
#include "tools/anigif/facts.h"
#include "tools/anigif/source.h"
#include "tools/anigif/stage.h"

namespace anigif_tool {

namespace {

using Json = nlohmann::ordered_json;

// Comments shown in the text, and how much of each: --json gives them whole.
constexpr size_t kCommentsShown = 10;
// Escaped checks its limit before adding each byte, so one closing escape can carry a line a few
// characters past 72: at 71 characters, a \xNN brings it to 75 before the next check cuts it off.
constexpr size_t kCommentCharsShown = 72;
// PrintColors ends a line after every eighth entry and after the last one, so a 256-entry table
// takes 32 lines.
constexpr int kColorsPerLine = 8;

// GIF disposal methods 1 to 3 get names; 0, and any other value a frame carries, read as "none".
const char* DisposalName(int32_t d) {
  switch (d) {
    case 1: return "keep";
    case 2: return "background";
    case 3: return "previous";
    default: return "none";
  }
}

// Index 0 is the global table; any other index is a local table shown by its number, e.g. 3 gives
// "local 3".
std::string TableName(int32_t t) { return t == 0 ? "global" : "local " + std::to_string(t); }

// Only the low 24 bits are printed, so 0x12FF8040 gives "#ff8040"; the eight bytes hold '#', six
// digits and the terminator.
std::string Hex(uint32_t rgb) {
  char s[8];
  std::snprintf(s, sizeof s, "#%06x", unsigned(rgb & 0xFFFFFF));
  return s;
}

// A comment as one line of a terminal: bytes outside printable ASCII as \xNN.
std::string Escaped(const std::string& text, size_t limit) {
  // The limit counts escaped output, not input bytes; once reached, the rest is dropped and the
  // suffix gives the full byte count, e.g. "GIF89a... (7 bytes)" for a seven-byte text under limit
  // 6.
  std::string s;
  for (size_t i = 0; i < text.size(); ++i) {
    if (s.size() >= limit) return s + "... (" + std::to_string(text.size()) + " bytes)";
    const auto c = static_cast<unsigned char>(text[i]);
    // A backslash before quote and backslash keeps the quotes PrintText puts round a comment, and
    // the \xNN escapes, unambiguous.
    if (c == '"' || c == '\\') s += '\\';
    if (c >= 0x20 && c < 0x7F) {
      s += char(c);
    } else {
      char e[8];
      std::snprintf(e, sizeof e, "\\x%02x", c);
      s += e;
    }
  }
  return s;
}

// The GIF aspect byte gives width over height as (aspect + 15) / 64, so 49 reads as 1 and 113 as
// 2; %.3g keeps three significant digits.
std::string AspectWords(int32_t aspect) {
  if (aspect == 0) return "0 (not given: square pixels)";
  char s[64];
  std::snprintf(s, sizeof s, "%d (pixels %.3g times as wide as tall)", aspect, (aspect + 15) / 64.0);
  return s;
}

// "global of 256 entries; 500 local of 2 to 256 entries": what a long list would say.
std::string TablesSummary(const StreamFacts& f) {
  // The count of tables leads and stays alone when there are none; parts only adds detail after
  // it.
  std::string s = std::to_string(f.tables.size());
  if (f.tables.empty()) return s;
  std::string parts;
  // least starts at 256, the largest size a GIF colour table can have, so the first local table
  // always lowers it.
  size_t locals = 0, least = 256, most = 0;
  for (const TableFacts& t : f.tables) {
    if (t.index == 0) {
      parts = "global of " + std::to_string(t.colors.size()) + " entries";
      continue;
    }
    ++locals;
    least = std::min(least, t.colors.size());
    most = std::max(most, t.colors.size());
  }
  if (locals > 0) {
    if (!parts.empty()) parts += "; ";
    parts += std::to_string(locals) + " local of " + std::to_string(least) +
             (most != least ? " to " + std::to_string(most) : "") + " entries";
    // With a single local table its frame is read from the last entry of f.tables, which is that
    // table when the global one comes first.
    if (locals == 1) parts += " (frame " + std::to_string(f.tables.back().firstFrame) + ")";
  }
  return s + ": " + parts;
}

Json EndImageJson(const StreamFacts& f) {
  const FrameFacts& e = f.endImage;
  // colorTable below 0 means the image has no table, written as JSON null.
  return {{"offset", f.endImageOffset}, {"left", e.left},      {"top", e.top},
          {"width", e.width},           {"height", e.height},  {"interlaced", e.interlaced},
          {"color_table", e.colorTable < 0 ? Json() : Json(e.colorTable)}};
}

// "the image at byte 781 (36 x 28 at 0,0, interlaced, global table) is left out".
std::string EndImageWords(const StreamFacts& f) {
  const FrameFacts& e = f.endImage;
  return "the image at byte " + std::to_string(f.endImageOffset) + " (" + std::to_string(e.width) + " x " +
         std::to_string(e.height) + " at " + std::to_string(e.left) + "," + std::to_string(e.top) +
         (e.interlaced ? ", interlaced" : "") + ", " + (e.colorTable < 0 ? "no colour table" : TableName(e.colorTable) + " table") +
         ") is not among the frames";
}

// ordered_json keeps the keys in the order written here, so scripts see the same field order for
// every file.
Json ToJson(const std::string& source, const StreamFacts& f, bool colors) {
  Json tables = Json::array();
  for (const TableFacts& t : f.tables) {
    Json j{{"table", t.index}, {"kind", t.index == 0 ? "global" : "local"}, {"entries", t.colors.size()}};
    // Only local tables belong to a frame: the first frame that uses it.
    if (t.index != 0) j["frame"] = t.firstFrame;
    if (colors) {
      Json list = Json::array();
      for (uint32_t c : t.colors) list.push_back(Hex(c));
      j["colors"] = list;
    }
    tables.push_back(j);
  }
  Json frames = Json::array();
  for (size_t i = 0; i < f.frames.size(); ++i) {
    const FrameFacts& fr = f.frames[i];
    // Frames are numbered from 1 in the output, as on the command line, while f.frames counts from
    // 0.
    frames.push_back({{"frame", i + 1},
                      {"left", fr.left},
                      {"top", fr.top},
                      {"width", fr.width},
                      {"height", fr.height},
                      {"delay_ms", fr.delayMs},
                      {"file_delay_ms", fr.fileDelayMs},
                      {"disposal", fr.disposal},
                      {"disposal_name", DisposalName(fr.disposal)},
                      {"transparent_index", fr.transparentIndex < 0 ? Json() : Json(fr.transparentIndex)},
                      {"color_table", fr.colorTable},
                      {"interlaced", fr.interlaced}});
  }
  Json extensions = Json::array();
  for (const ExtensionFacts& e : f.extensions) extensions.push_back({{"name", e.name}, {"count", e.count}});
  return Json{{"file", source},
              {"signature", f.signature},
              {"size_bytes", f.sizeBytes},
              {"declared_width", f.declaredWidth},
              {"declared_height", f.declaredHeight},
              {"width", f.width},
              {"height", f.height},
              {"background_index", f.backgroundIndex},
              {"aspect", f.aspect},
              {"frame_count", f.frames.size()},
              {"loop_count", f.loopCount},
              {"loop_block", f.loopBlock},
              {"plays_forever", f.loopCount == 0},
              {"passes", f.loopCount == 0 ? Json() : Json(f.passes)},
              {"color_table_count", f.tables.size()},
              {"color_tables", tables},
              {"comments", f.comments},
              {"extensions", extensions},
              {"complete", f.complete},
              {"ending", f.ending},
              {"end_offset", f.endOffset},
              {"end_image", f.endsInImage ? EndImageJson(f) : Json()},
              {"warnings", f.warnings},
              {"frames", frames}};
}

void PrintColors(const TableFacts& t) {
  // An empty table prints only this heading.
  std::printf("  colour table %s, %zu entries\n", TableName(t.index).c_str(), t.colors.size());
  // Each line starts with three spaces; entries are an index right-aligned in three columns and a
  // hex colour, two spaces apart.
  for (size_t i = 0; i < t.colors.size(); ++i)
    std::printf("%s%3zu %s%s", i % kColorsPerLine == 0 ? "   " : "", i, Hex(t.colors[i]).c_str(),
                (i + 1) % kColorsPerLine == 0 || i + 1 == t.colors.size() ? "\n" : "  ");
}

void PrintText(const std::string& source, const StreamFacts& f, bool colors) {
  std::printf("%s\n", Printable(DisplayName(source)).c_str());
  std::printf("  version         %s, %lld bytes\n", Escaped(f.signature, 6).c_str(), (long long)f.sizeBytes);
  std::printf("  logical screen  %d x %d declared; the frames cover %d x %d\n", f.declaredWidth, f.declaredHeight,
              f.width, f.height);
  // The note is added when there are no tables or the first one is not index 0, the global table.
  std::printf("  background      index %d%s\n", f.backgroundIndex,
              f.tables.empty() || f.tables.front().index != 0 ? " (no global colour table)" : "");
  std::printf("  aspect          %s\n", AspectWords(f.aspect).c_str());
  std::printf("  frames          %zu\n", f.frames.size());
  // Four cases: for ever with no loop block, for ever because the block says 0, a count played as
  // given, or a count the player plays a different number of times.
  if (f.loopCount == 0 && !f.loopBlock) std::printf("  loops           for ever: the file gives no count (no loop block)\n");
  else if (f.loopCount == 0) std::printf("  loops           for ever: the file's loop block asks for it (count 0)\n");
  else if (f.passes == f.loopCount) std::printf("  loops           %d\n", f.loopCount);
  else std::printf("  loops           %d, played as %d\n", f.loopCount, f.passes);
  std::printf("  colour tables   %s\n", TablesSummary(f).c_str());
  std::printf("  comments        %zu\n", f.comments.size());
  for (size_t i = 0; i < f.comments.size() && i < kCommentsShown; ++i)
    std::printf("    \"%s\"\n", Escaped(f.comments[i], kCommentCharsShown).c_str());
  if (f.comments.size() > kCommentsShown)
    std::printf("    ... and %zu more (--json gives them all)\n", f.comments.size() - kCommentsShown);
  std::string extensions;
  for (const ExtensionFacts& e : f.extensions)
    extensions += (extensions.empty() ? "" : ", ") + Escaped(e.name, 32) +
                  (e.count > 1 ? " (" + std::to_string(e.count) + ")" : "");
  std::printf("  extensions      %s\n", extensions.empty() ? "none" : extensions.c_str());
  // A stream that reaches its trailer is "trailer"; otherwise the ending found is shown, escaped
  // and cut at 200 characters.
  std::printf("  end             %s, at byte %lld\n", f.complete ? "trailer" : Escaped(f.ending, 200).c_str(),
              (long long)f.endOffset);
  if (f.endsInImage) std::printf("                  %s\n", EndImageWords(f).c_str());
  if (!f.refusal.empty()) std::printf("  refused         %s\n", Escaped(f.refusal, 200).c_str());
  // The heading's field widths match the row format below, so the columns line up.
  std::printf("  %5s %6s %6s %6s %6s %8s %9s %-10s %11s  %-10s %s\n", "frame", "left", "top", "width", "height",
              "file ms", "played ms", "disposal", "transparent", "interlaced", "table");
  for (size_t i = 0; i < f.frames.size(); ++i) {
    const FrameFacts& fr = f.frames[i];
    const std::string transparent = fr.transparentIndex < 0 ? "-" : std::to_string(fr.transparentIndex);
    std::printf("  %5zu %6d %6d %6d %6d %8d %9d %-10s %11s  %-10s %s\n", i + 1, fr.left, fr.top, fr.width, fr.height,
                fr.fileDelayMs, fr.delayMs, DisposalName(fr.disposal), transparent.c_str(),
                fr.interlaced ? "yes" : "no", TableName(fr.colorTable).c_str());
  }
  if (colors)
    for (const TableFacts& t : f.tables) PrintColors(t);
}

}  // namespace

int RunInfo(const InfoOptions& o) {
  // Fail returns 1, so once any source fails status stays 1 for the rest of the run.
  int status = 0;
  Json all = Json::array();
  // printed puts a blank line between text descriptions; described records whether any source got
  // a full JSON description.
  bool printed = false, described = false;
  for (const std::string& source : o.sources) {
    Stage stage;
    StreamFacts facts;
    std::vector<uint8_t> bytes;
    std::string why = ReadSource(source, stage.loop(), bytes);
    // OpenWithFacts is reached only when reading succeeded; a failure it gives without a reason
    // gets one, so why is never empty for a file that did not open.
    if (why.empty() &&
        !OpenWithFacts(std::move(bytes), stage.gif().MinFrameDelay(), stage.gif().SteppedDelay(), facts, why) &&
        why.empty())
      why = "damaged GIF: no frame could be decoded";
    // A GIF the player refuses is described all the same, as far as its parse went: that
    // is when its facts are wanted most.
    if (!why.empty() && !facts.parsed) {
      // Without a parse there is nothing to describe: only the error goes out, and into the JSON
      // array as an object with file and error.
      status = Fail(DisplayName(source), why);
      if (o.json) all.push_back({{"file", source}, {"error", why}});
      continue;
    }
    // A warning fails the file only under --strict; it is printed either way.
    if (Warn(DisplayName(source), facts.warnings, o.strict) && o.strict) status = 1;
    // A refused file that did parse is described below with status 1 and, in JSON, an error field.
    if (!why.empty()) status = Fail(DisplayName(source), why);
    if (o.json) {
      all.push_back(ToJson(source, facts, o.colors));
      if (!why.empty()) all.back()["error"] = why;
      described = true;
    } else {
      if (printed) std::printf("\n");
      PrintText(source, facts, o.colors);
      printed = true;
    }
    // Flushing after each file keeps stdout in step with the messages later files write to stderr.
    std::fflush(stdout);
  }
  if (o.json) {
    // Names and paths that are not UTF-8 come out with U+FFFD rather than stopping here.
    const Json& out = o.sources.size() == 1 ? all.front() : all;
    // A lone source that could not even be parsed prints nothing on stdout: its error is on stderr
    // only.
    if (o.sources.size() > 1 || described)
      std::cout << out.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
  }
  return status;
}

}  // namespace anigif_tool
