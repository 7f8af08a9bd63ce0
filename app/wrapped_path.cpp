#include "app/wrapped_path.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/config.h"

namespace umbrex {

namespace {

namespace fs = std::filesystem;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A run of spaces and tabs with a tab in it: what a break leaves. A name with plain
// spaces was not folded there, and no break leaves spaces alone (the next line's
// indent starts with tabs).
std::vector<std::pair<size_t, size_t>> FoldedRuns(std::string_view text) {
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t i = 0; i < text.size();) {
    if (!IsBlank(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    bool tab = false;
    while (end < text.size() && IsBlank(text[end])) tab |= text[end++] == '\t';
    if (tab) runs.emplace_back(i, end);
    i = end;
  }
  return runs;
}

bool Exists(const std::string& path) {
  std::error_code error;
  return fs::exists(PathFromUtf8(path), error);
}

// `name` as `folded` with each folded run standing for any run of spaces and tabs.
// Folded runs are whole runs of blanks, so the name's run there is taken whole.
bool MatchesFolded(std::string_view folded, std::string_view name) {
  size_t f = 0, n = 0;
  for (const auto& [begin, end] : FoldedRuns(folded)) {
    const std::string_view literal = folded.substr(f, begin - f);
    if (name.substr(n, literal.size()) != literal) return false;
    n += literal.size();
    const size_t blanks = n;
    while (n < name.size() && IsBlank(name[n])) ++n;
    if (n == blanks) return false;
    f = end;
  }
  return name.substr(n) == folded.substr(f);
}

std::string OneSpaceEach(std::string_view folded) {
  std::string out;
  size_t f = 0;
  for (const auto& [begin, end] : FoldedRuns(folded)) {
    out.append(folded.substr(f, begin - f)).push_back(' ');
    f = end;
  }
  return out.append(folded.substr(f));
}

std::string Join(const std::string& folder, std::string_view name) {
  if (folder.empty() || folder.back() == '/') return folder + std::string(name);
  return folder + "/" + std::string(name);
}

// The entry of `folder` that `part` stands for, or "" when none or several do.
std::string Unfold(const std::string& folder, std::string_view part) {
  if (const std::string single = OneSpaceEach(part); Exists(Join(folder, single))) return single;
  std::string found;
  std::error_code error;
  for (fs::directory_iterator it(PathFromUtf8(folder.empty() ? "." : folder), error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = Utf8FromPath(it->path().filename());
    if (!MatchesFolded(part, name)) continue;
    if (!found.empty()) return "";
    found = name;
  }
  return found;
}

}  // namespace

std::string UnfoldWrappedPath(const std::string& path) {
  if (FoldedRuns(path).empty() || Exists(path)) return path;
  std::string resolved = path.front() == '/' ? "/" : "";
  for (size_t at = resolved.size(); at <= path.size();) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    const std::string_view part = std::string_view(path).substr(at, slash - at);
    std::string name(part);
    if (!FoldedRuns(part).empty() && !Exists(Join(resolved, part))) {
      name = Unfold(resolved, part);
      if (name.empty()) return path;
    }
    resolved = Join(resolved, name);
    if (slash < path.size()) resolved += '/';
    at = slash + 1;
  }
  return Exists(resolved) ? resolved : path;
}

}  // namespace umbrex
