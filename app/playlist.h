// The user's GIFs in the order they play: the files and addresses given one by one (in
// the order given), then each folder's GIFs by name, or all of them in a random order.
// Folders are read again at each change, so files added or removed in the meantime are
// noticed without watching the folders: there is nothing to set up per system. A read
// lists, sorts and looks at the size and time of every file, which for a large folder
// takes a while: it touches nothing but the settings, so that it can run on a thread of
// its own, and a change reads once however many of the files fail. A file that would not
// play is left out until it changes.
//
// Plain standard C++ (std::filesystem), like options.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/options.h"

namespace umbrex {

// A file's size and time of last change: a file that failed is tried again once either
// differs. A file that cannot be looked at has a size of all ones and no time.
struct FileVersion {
  uintmax_t size = uintmax_t(-1);
  std::filesystem::file_time_type time{};
  bool operator==(const FileVersion&) const = default;
};
FileVersion VersionOf(const std::filesystem::path& path);

struct PlaylistEntry {
  std::string source;   // a path (UTF-8) or an http(s) address
  bool remote = false;
  size_t origin = 0;    // which --gif or folder it comes from, in the order given
  std::string name;     // its name within its folder; "" for one given by itself
  FileVersion version;  // a file's, when it was listed
};

// What one read of the settings' sources found: every entry in name order (the given
// ones first), and the folders' problems.
struct Listing {
  std::vector<PlaylistEntry> entries;
  std::vector<std::string> problems;
};

// Name order as a file manager shows it: letters whatever their case, runs of digits by
// their value ("2" before "10"); names equal that way by their bytes.
bool NameLess(const std::string& a, const std::string& b);
// An http:// or https:// address, any case.
bool IsAddress(const std::string& source);

class Playlist {
 public:
  // `seed` drives the random order.
  Playlist(const Settings& settings, uint32_t seed);

  // Lists the sources of `settings`; a raised `stop` cuts the read short. Safe on any
  // thread: it touches no playlist.
  static Listing read(const Settings& settings, const std::atomic<bool>* stop = nullptr);

  // The entries of one listing in the order they are to be tried after `after`, each
  // once, leaving out the files known not to play that have not changed since: the
  // first that plays is the next. In random order, `after` comes only when nothing else
  // is left, and each round plays every entry once. Each costs next to nothing: no file
  // is looked at. It refers to its playlist, which must outlive it.
  class Walk {
   public:
    std::optional<PlaylistEntry> next();

   private:
    friend class Playlist;
    Walk(Playlist& playlist, const PlaylistEntry* after, std::vector<PlaylistEntry> entries);
    std::optional<PlaylistEntry> nextInOrder();
    std::optional<PlaylistEntry> nextAtRandom();
    Playlist* playlist_;
    std::optional<std::string> after_;
    std::vector<PlaylistEntry> entries_;
    size_t start_ = 0, taken_ = 0;        // in name order: where it starts, how many it went through
    std::vector<size_t> pool_;            // at random: those left to draw from
    bool roundBegun_ = false, afterGiven_ = false;
    std::set<std::string> given_;         // a source listed twice is tried once
  };
  // Says the listing's problems (each once) and walks it.
  Walk walk(const PlaylistEntry* after, Listing listing);

  // The entry to play after `after` (null: from the start), among those there are now,
  // leaving out the sources in `skip`: a read and a walk. None when nothing is left.
  std::optional<PlaylistEntry> next(const PlaylistEntry* after, const std::set<std::string>& skip);
  // A file that did not play: left out until its size or time of change differs.
  // Addresses are tried again each time (the network may come back).
  void markBad(const PlaylistEntry& entry);

  // Problems with the folders (gone, unreadable, no GIFs in them), each said once.
  std::function<void(const std::string& message)> onProblem;

 private:
  bool knownBad(const PlaylistEntry& entry) const;
  void problem(const std::string& message);

  Settings settings_;
  std::mt19937 random_;
  std::set<std::string> playedThisRound_;
  std::map<std::string, FileVersion> bad_;
  std::set<std::string> said_;
};

}  // namespace umbrex
