#include "tools/anigif/facts.h"

#include <algorithm>

namespace anigif_tool {

namespace {

// Past this many runs a list of frames ends with its count: a warning stays one line.
constexpr size_t kRunsListed = 8;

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

}  // namespace anigif_tool
