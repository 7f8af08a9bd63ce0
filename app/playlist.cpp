#include "app/playlist.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "app/config.h"

namespace umbrex {

namespace fs = std::filesystem;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// -1, 0 or 1 as a comes before, with or after b, digit runs by value, letters by their
// lower case.
int NaturalCompare(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      size_t ie = i, je = j;
      while (ie < a.size() && IsDigit(a[ie])) ++ie;
      while (je < b.size() && IsDigit(b[je])) ++je;
      // By value: leading zeros aside, the longer run is the larger number.
      size_t is = i, js = j;
      while (is + 1 < ie && a[is] == '0') ++is;
      while (js + 1 < je && b[js] == '0') ++js;
      if (ie - is != je - js) return ie - is < je - js ? -1 : 1;
      if (int c = a.compare(is, ie - is, b, js, je - js); c != 0) return c < 0 ? -1 : 1;
      i = ie;
      j = je;
      continue;
    }
    const int ca = std::tolower(static_cast<unsigned char>(a[i])), cb = std::tolower(static_cast<unsigned char>(b[j]));
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool EntryLess(const PlaylistEntry& a, const PlaylistEntry& b) {
  if (a.origin != b.origin) return a.origin < b.origin;
  return NameLess(a.name, b.name);
}

bool EndsWithGif(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".gif";
}

std::string Said(const std::string& folder) { return "folder \"" + Printable(folder) + "\""; }

}  // namespace

bool NameLess(const std::string& a, const std::string& b) {
  const int c = NaturalCompare(a, b);
  return c != 0 ? c < 0 : a < b;
}

bool IsAddress(const std::string& source) {
  std::string scheme = source.substr(0, 8);
  for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  return scheme.rfind("http://", 0) == 0 || scheme.rfind("https://", 0) == 0;
}

Playlist::Playlist(const Settings& settings, uint32_t seed) : settings_(settings), random_(seed) {}

void Playlist::problem(const std::string& message) {
  if (said_.insert(message).second && onProblem) onProblem(message);
}

void Playlist::listFolder(size_t origin, const std::string& folder, std::vector<PlaylistEntry>& out) {
  std::error_code ec;
  fs::path dir = PathFromUtf8(folder);
  // A file stands for the folder it is in: a settings dialog whose chooser picks only
  // files can still name a folder that way.
  if (fs::is_regular_file(dir, ec)) dir = dir.parent_path().empty() ? fs::path(".") : dir.parent_path();
  const fs::file_status status = fs::status(dir, ec);
  if (status.type() == fs::file_type::not_found) return problem(Said(folder) + ": no such folder");
  if (ec) return problem(Said(folder) + ": " + ec.message());
  if (!fs::is_directory(status)) return problem(Said(folder) + ": not a folder");
  fs::directory_iterator it(dir, ec), end;
  if (ec) return problem(Said(folder) + ": cannot be read: " + ec.message());
  const size_t before = out.size();
  for (; it != end; it.increment(ec)) {
    if (ec) return problem(Said(folder) + ": cannot be read: " + ec.message());
    const std::string name = Utf8FromPath(it->path().filename());
    // Hidden files are left out, as a file manager leaves them out: they are often
    // another program's leftovers ("._name.gif" beside each GIF copied from a Mac).
    if (name.empty() || name[0] == '.' || !EndsWithGif(name)) continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;  // follows links; folders named x.gif are left out
    out.push_back({Utf8FromPath(it->path()), false, origin, name});
  }
  if (out.size() == before) problem(Said(folder) + " holds no .gif files");
}

std::vector<PlaylistEntry> Playlist::list() {
  std::vector<PlaylistEntry> all;
  size_t origin = 0;
  for (const std::string& gif : settings_.gifs) all.push_back({gif, IsAddress(gif), origin++, ""});
  for (const std::string& folder : settings_.folders) listFolder(origin++, folder, all);
  std::sort(all.begin(), all.end(), EntryLess);
  return all;
}

bool Playlist::knownBad(const PlaylistEntry& entry) const {
  const auto it = bad_.find(entry.source);
  if (it == bad_.end()) return false;
  std::error_code ec;
  const fs::path p = PathFromUtf8(entry.source);
  Version now;
  now.size = fs::file_size(p, ec);
  if (ec) now.size = uintmax_t(-1);
  now.time = fs::last_write_time(p, ec);
  if (ec) now.time = {};
  return now == it->second;
}

void Playlist::markBad(const PlaylistEntry& entry) {
  if (entry.remote) return;
  std::error_code ec;
  const fs::path p = PathFromUtf8(entry.source);
  Version v;
  v.size = fs::file_size(p, ec);
  if (ec) v.size = uintmax_t(-1);
  v.time = fs::last_write_time(p, ec);
  if (ec) v.time = {};
  bad_[entry.source] = v;
}

std::optional<PlaylistEntry> Playlist::next(const PlaylistEntry* after, const std::set<std::string>& skip) {
  std::vector<PlaylistEntry> candidates;
  for (PlaylistEntry& e : list())
    if (!skip.count(e.source) && !knownBad(e)) candidates.push_back(std::move(e));
  if (candidates.empty()) return std::nullopt;
  if (!settings_.shuffle) {
    if (!after) return candidates.front();
    for (const PlaylistEntry& e : candidates)
      if (EntryLess(*after, e)) return e;
    return candidates.front();
  }
  const auto pool = [&](bool unplayedOnly) {
    std::vector<const PlaylistEntry*> p;
    for (const PlaylistEntry& e : candidates)
      if ((!after || e.source != after->source) && (!unplayedOnly || !playedThisRound_.count(e.source))) p.push_back(&e);
    return p;
  };
  std::vector<const PlaylistEntry*> choice = pool(true);
  if (choice.empty()) {
    playedThisRound_.clear();
    choice = pool(false);
  }
  if (choice.empty()) return candidates.front();  // only `after` is left
  const PlaylistEntry& picked = *choice[random_() % choice.size()];
  playedThisRound_.insert(picked.source);
  return picked;
}

}  // namespace umbrex
