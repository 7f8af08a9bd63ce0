// The user's GIFs in the order they play: the files and addresses given one by one (in
// the order given), then each folder's GIFs by name, or all of them in a random order.
// Folders are read again each time the next GIF is asked for, so files added or removed
// in the meantime are noticed without watching the folders: the saver asks once a
// change, a read of one folder costs next to nothing, and there is nothing to set up per
// system. A file that would not play is left out until it changes.
//
// Plain standard C++ (std::filesystem), like options.h.
#pragma once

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

struct PlaylistEntry {
  std::string source;   // a path (UTF-8) or an http(s) address
  bool remote = false;
  size_t origin = 0;    // which --gif or folder it comes from, in the order given
  std::string name;     // its name within its folder; "" for one given by itself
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

  // The entry to play after `after` (null: from the start), among those there are now,
  // leaving out the sources in `skip` and the files known not to play that have not
  // changed since. In random order, `after` comes again only when nothing else is left,
  // and each round plays every entry once. None when nothing is left.
  std::optional<PlaylistEntry> next(const PlaylistEntry* after, const std::set<std::string>& skip);
  // A file that did not play: left out until its size or time of change differs.
  // Addresses are tried again each time (the network may come back).
  void markBad(const PlaylistEntry& entry);

  // Problems with the folders (gone, unreadable, no GIFs in them), each said once.
  std::function<void(const std::string& message)> onProblem;

 private:
  struct Version {
    uintmax_t size = 0;
    std::filesystem::file_time_type time;
    bool operator==(const Version&) const = default;
  };
  std::vector<PlaylistEntry> list();
  void listFolder(size_t origin, const std::string& folder, std::vector<PlaylistEntry>& out);
  bool knownBad(const PlaylistEntry& entry) const;
  void problem(const std::string& message);

  Settings settings_;
  std::mt19937 random_;
  std::set<std::string> playedThisRound_;
  std::map<std::string, Version> bad_;
  std::set<std::string> said_;
};

}  // namespace umbrex
