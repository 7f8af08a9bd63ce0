/*
 * Builds and walks the list of the user's GIFs. Read lists the given sources and each folder's
 * .gif files into a Listing, sorted by origin and then by natural name order. Walk reports the
 * listing's problems through onProblem, each text once, and hands the entries to a Walk. The Walk
 * yields them in name order starting after the last entry, or draws them at random from those not
 * yet played this round. The Playlist keeps what outlasts one walk: the random generator, the
 * sources played this round, and the versions of files marked bad. Next pairs a fresh read with a
 * walk.
 */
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
  // Walks both names in step: a digit run in both compares as a whole number, anything else byte
  // by byte.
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
      // The zero skipping stops one short of the run's end, so a run of zeros keeps one digit;
      // with "a2" against "a10" the runs "2" and "10" differ in length, so the result is -1.
      if (ie - is != je - js) return ie - is < je - js ? -1 : 1;
      // Runs of equal length compare by their bytes, which for digits is their numeric order;
      // "007" against "7" trims to "7" and "7", so the runs tie and the comparison goes on after
      // them.
      if (int c = a.compare(is, ie - is, b, js, je - js); c != 0) return c < 0 ? -1 : 1;
      i = ie;
      j = je;
      continue;
    }
    // Casting to unsigned char keeps bytes of 0x80 and above valid for tolower; "B" and "b" tie
    // here.
    const int ca = std::tolower(static_cast<unsigned char>(a[i])), cb = std::tolower(static_cast<unsigned char>(b[j]));
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  // One name ran out first, so it was a prefix of the other in this order: "ab" comes before
  // "abc".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// Origin first keeps the given files in the order given and each folder's GIFs as one block after
// them; only entries of the same origin are ordered by name.
bool EntryLess(const PlaylistEntry& a, const PlaylistEntry& b) {
  if (a.origin != b.origin) return a.origin < b.origin;
  return NameLess(a.name, b.name);
}

// Matches ".gif" in any case, so "x.GIF" counts; names under four bytes never do.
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
  // Names that NaturalCompare calls equal fall back to their bytes, so the order is strict: "007"
  // sorts before "7". Both std::sort and the upper_bound in Walk depend on that.
  return c != 0 ? c < 0 : a < b;
}

bool IsAddress(const std::string& source) {
  std::string scheme = source.substr(0, 8);
  for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  return scheme.rfind("http://", 0) == 0 || scheme.rfind("https://", 0) == 0;
}

Playlist::Playlist(const Settings& settings, uint32_t seed) : settings_(settings), random_(seed) {}

void Playlist::problem(const std::string& message) {
  // A message is recorded even while onProblem is unset, and each text reaches onProblem at most
  // once in the playlist's life, however many reads report it again.
  if (said_.insert(message).second && onProblem) onProblem(message);
}

// A step that fails gives the default for that field. Two failed looks compare equal, so a bad
// file that cannot be looked at stays left out.
FileVersion VersionOf(const fs::path& path) {
  std::error_code ec;
  FileVersion v;
  v.size = fs::file_size(path, ec);
  if (ec) v.size = uintmax_t(-1);
  v.time = fs::last_write_time(path, ec);
  if (ec) v.time = {};
  return v;
}

namespace {

// False when the read was stopped.
bool ListFolder(size_t origin, const std::string& folder, const std::atomic<bool>* stop, Listing& out) {
  // Returning true ends only this folder's listing. The read as a whole is dropped only when stop
  // is raised.
  const auto problem = [&](const std::string& message) {
    out.problems.push_back(message);
    return true;
  };
  std::error_code ec;
  fs::path dir = PathFromUtf8(folder);
  // A file stands for the folder it is in: a settings dialog whose chooser picks only
  // files can still name a folder that way.
  if (fs::is_regular_file(dir, ec)) dir = dir.parent_path().empty() ? fs::path(".") : dir.parent_path();
  // Not-found is tested before ec, so a missing folder gets its own message rather than the
  // system's text.
  const fs::file_status status = fs::status(dir, ec);
  if (status.type() == fs::file_type::not_found) return problem(Said(folder) + ": no such folder");
  if (ec) return problem(Said(folder) + ": " + ec.message());
  if (!fs::is_directory(status)) return problem(Said(folder) + ": not a folder");
  fs::directory_iterator it(dir, ec), end;
  if (ec) return problem(Said(folder) + ": cannot be read: " + ec.message());
  // Entries already listed from earlier sources, so the check after the loop sees whether this
  // folder added any.
  const size_t before = out.entries.size();
  // increment(ec) reports a failed step in ec instead of throwing, and the test at the top of the
  // loop reads it.
  for (; it != end; it.increment(ec)) {
    if (ec) return problem(Said(folder) + ": cannot be read: " + ec.message());
    // The stop flag is polled once per directory entry, so a raised flag ends even a large folder
    // early.
    if (stop && stop->load(std::memory_order_relaxed)) return false;
    const std::string name = Utf8FromPath(it->path().filename());
    // Hidden files are left out, as a file manager leaves them out: they are often
    // another program's leftovers ("._name.gif" beside each GIF copied from a Mac).
    if (name.empty() || name[0] == '.' || !EndsWithGif(name)) continue;
    std::error_code typeError;
    // A failed type check quietly leaves the entry out.
    if (!it->is_regular_file(typeError)) continue;  // follows links; folders named x.gif are left out
    out.entries.push_back({Utf8FromPath(it->path()), false, origin, name, VersionOf(it->path())});
  }
  if (out.entries.size() == before) problem(Said(folder) + " holds no .gif files");
  return true;
}

}  // namespace

// Each given GIF takes the next origin and each folder one after them. With two GIFs and one
// folder, the origins are 0 and 1, and 2 for every GIF in the folder.
Listing Playlist::read(const Settings& settings, const std::atomic<bool>* stop) {
  Listing all;
  size_t origin = 0;
  for (const std::string& gif : settings.gifs) {
    const bool remote = IsAddress(gif);
    all.entries.push_back({gif, remote, origin++, "", remote ? FileVersion{} : VersionOf(PathFromUtf8(gif))});
  }
  for (const std::string& folder : settings.folders)
    if (!ListFolder(origin++, folder, stop, all)) return {};
  std::sort(all.entries.begin(), all.entries.end(), EntryLess);
  return all;
}

bool Playlist::knownBad(const PlaylistEntry& entry) const {
  const auto it = bad_.find(entry.source);
  // Known bad only while the listed version equals the one recorded when the file failed; any
  // change in size or time lets it be tried again.
  return it != bad_.end() && it->second == entry.version;
}

void Playlist::markBad(const PlaylistEntry& entry) {
  if (entry.remote) return;
  // The version is read now, not taken from the entry, so a file changed since it was listed is
  // recorded as it is now.
  bad_[entry.source] = VersionOf(PathFromUtf8(entry.source));
}

Playlist::Walk Playlist::walk(const PlaylistEntry* after, Listing listing) {
  for (const std::string& message : listing.problems) problem(message);
  return Walk(*this, after, std::move(listing.entries));
}

std::optional<PlaylistEntry> Playlist::next(const PlaylistEntry* after, const std::set<std::string>& skip) {
  // Each call reads the sources afresh. Skipped entries are still drawn, so in random order they
  // count as played this round.
  Walk w = walk(after, read(settings_));
  for (std::optional<PlaylistEntry> e = w.next(); e; e = w.next())
    if (!skip.count(e->source)) return e;
  return std::nullopt;
}

Playlist::Walk::Walk(Playlist& playlist, const PlaylistEntry* after, std::vector<PlaylistEntry> entries)
    : playlist_(&playlist), entries_(std::move(entries)) {
  // Only the source is kept, so the entry pointed to need not outlive the constructor.
  if (after) after_ = after->source;
  if (!playlist.settings_.shuffle) {
    // Entries are in name order: the first after `after` is found by halving.
    if (after) start_ = size_t(std::upper_bound(entries_.begin(), entries_.end(), *after, EntryLess) - entries_.begin());
    return;
  }
  // The random pool leaves out `after` and everything played this round.
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].source != after_ && !playlist.playedThisRound_.count(entries_[i].source)) pool_.push_back(i);
}

std::optional<PlaylistEntry> Playlist::Walk::next() {
  for (;;) {
    std::optional<PlaylistEntry> e = playlist_->settings_.shuffle ? nextAtRandom() : nextInOrder();
    if (!e) return e;
    // A source is recorded as given before the bad check, so a duplicate or a bad entry is passed
    // over and never tried twice in one walk.
    if (given_.insert(e->source).second && !playlist_->knownBad(*e)) return e;
  }
}

std::optional<PlaylistEntry> Playlist::Walk::nextInOrder() {
  if (entries_.empty() || taken_ == entries_.size()) return std::nullopt;
  // taken_ counts up to the size, so each index comes once, wrapping from start_.
  return entries_[(start_ + taken_++) % entries_.size()];
}

std::optional<PlaylistEntry> Playlist::Walk::nextAtRandom() {
  // A new round begins at most once per walk. The shared record of plays is cleared, and the pool
  // is refilled with all but `after` and what this walk already gave.
  if (pool_.empty() && !roundBegun_) {
    // Every other entry played this round: a new round begins.
    roundBegun_ = true;
    playlist_->playedThisRound_.clear();
    for (size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].source != after_ && !given_.count(entries_[i].source)) pool_.push_back(i);
  }
  if (pool_.empty()) {
    // Only `after` is left.
    if (afterGiven_ || !after_) return std::nullopt;
    afterGiven_ = true;
    for (const PlaylistEntry& e : entries_)
      if (e.source == *after_) return e;
    return std::nullopt;
  }
  // Swapping the drawn index with the last one removes it in constant time; with pool {0, 3, 5}
  // and k = 0, entry 0 is drawn and the pool becomes {5, 3}.
  const size_t k = playlist_->random_() % pool_.size();
  const size_t i = pool_[k];
  pool_[k] = pool_.back();
  pool_.pop_back();
  // Recorded in the playlist, so later walks leave it out until the round ends.
  playlist_->playedThisRound_.insert(entries_[i].source);
  return entries_[i];
}

}  // namespace umbrex
