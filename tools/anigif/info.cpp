// anigif info: what the component makes of a GIF, as text or as JSON for scripts.
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/anigif/commands.h"
#include "tools/anigif/inspect.h"
#include "tools/anigif/stage.h"

namespace anigif_tool {

namespace {

const char* DisposalName(int32_t d) {
  switch (d) {
    case 1: return "keep";
    case 2: return "background";
    case 3: return "previous";
    default: return "none";
  }
}

std::string TableName(int32_t t) { return t == 0 ? "global" : "local " + std::to_string(t); }

struct Summary {
  AnimationFacts facts;
  int32_t loopCount = 0;  // as the stream gives it, 0 for ever
  int32_t passes = 0;     // what the component plays: the count held in 16 bits
};

void PrintJson(const std::string& source, const Summary& s) {
  using Json = nlohmann::ordered_json;
  Json tables = Json::array();
  for (const TableFacts& t : s.facts.tables) {
    Json j{{"table", t.index}, {"kind", t.index == 0 ? "global" : "local"}, {"entries", t.entries}};
    if (t.index != 0) j["frame"] = t.firstFrame;
    tables.push_back(j);
  }
  Json frames = Json::array();
  for (size_t i = 0; i < s.facts.frames.size(); ++i) {
    const FrameFacts& f = s.facts.frames[i];
    frames.push_back({{"frame", i + 1},
                      {"left", f.left},
                      {"top", f.top},
                      {"width", f.width},
                      {"height", f.height},
                      {"delay_ms", f.delayMs},
                      {"file_delay_ms", f.fileDelayMs},
                      {"disposal", f.disposal},
                      {"disposal_name", DisposalName(f.disposal)},
                      {"transparent_index", f.transparentIndex < 0 ? Json() : Json(f.transparentIndex)},
                      {"color_table", f.colorTable}});
  }
  const Json out{{"file", source},
                 {"width", s.facts.width},
                 {"height", s.facts.height},
                 {"frame_count", s.facts.frames.size()},
                 {"loop_count", s.loopCount},
                 {"plays_forever", s.loopCount == 0},
                 {"passes", s.loopCount == 0 ? Json() : Json(s.passes)},
                 {"color_tables", tables},
                 {"frames", frames}};
  // Names and paths that are not UTF-8 come out with U+FFFD rather than stopping here.
  std::cout << out.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

void PrintText(const std::string& source, const Summary& s) {
  const AnimationFacts& a = s.facts;
  std::printf("%s\n", Printable(source).c_str());
  std::printf("  logical screen  %d x %d pixels\n", a.width, a.height);
  std::printf("  frames          %zu\n", a.frames.size());
  if (s.loopCount == 0) std::printf("  loops           for ever\n");
  else if (s.passes == s.loopCount) std::printf("  loops           %d\n", s.loopCount);
  else std::printf("  loops           %d, played as %d\n", s.loopCount, s.passes);
  std::printf("  colour tables  ");
  for (const TableFacts& t : a.tables) {
    if (t.index == 0) std::printf(" global: %d entries;", t.entries);
    else std::printf(" local %d (frame %d): %d entries;", t.index, t.firstFrame, t.entries);
  }
  std::printf("\n");
  std::printf("  %5s %6s %6s %6s %6s %9s %-10s %11s  %s\n", "frame", "left", "top", "width", "height", "delay ms",
              "disposal", "transparent", "table");
  for (size_t i = 0; i < a.frames.size(); ++i) {
    const FrameFacts& f = a.frames[i];
    const std::string transparent = f.transparentIndex < 0 ? "-" : std::to_string(f.transparentIndex);
    std::printf("  %5zu %6d %6d %6d %6d %9d %-10s %11s  %s\n", i + 1, f.left, f.top, f.width, f.height, f.delayMs,
                DisposalName(f.disposal), transparent.c_str(), TableName(f.colorTable).c_str());
  }
}

}  // namespace

int RunInfo(const std::string& source, bool json) {
  Stage stage;
  anigif::ucAniGIF& gif = stage.gif();
  if (const std::string why = Load(gif, stage.loop(), source); !why.empty()) return Fail(source, why);
  Summary s;
  s.facts = Inspect(gif);
  s.loopCount = gif.Loops();
  // Right after the load no pass has been played: what remains is what will be played.
  s.passes = gif.LoopsRemaining();
  if (json) PrintJson(source, s);
  else PrintText(source, s);
  return 0;
}

}  // namespace anigif_tool
