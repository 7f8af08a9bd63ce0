// The pieces of the body cache that differ between systems: making its folder, writing a
// temporary file that a tidying cache can tell from an abandoned one, putting it in place
// of a copy in one step, and listing and removing what the folder holds. The format, the
// names and the choice of what to remove are the cache's own (cache.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace host::net::cache_files {

// An open file: a descriptor on POSIX systems, a HANDLE on Windows. Both fit, and -1 is
// neither a descriptor nor a HANDLE CreateFileW returns.
using FileHandle = intptr_t;
inline constexpr FileHandle kNoFile = -1;

// Makes `folder` and those above it, private to the user; true when it is a folder.
bool MakeFolders(const std::string& folder);

// Creates a new file named `target` followed by ".XXXXXX" (six letters or digits), open
// for writing and held: while it stays open, no tidy of any process removes it. Sets
// `temp` to its path; kNoFile when none could be made.
FileHandle CreateHeld(const std::string& target, std::string& temp);
bool WriteAll(FileHandle file, const void* data, size_t n);
// Waits until what was written is on the disk.
bool Flush(FileHandle file);
// Puts the held `temp` in place of `target` in one step: a reader sees the old copy or the
// new one. The hold may be released (`file` is kNoFile then).
bool Replace(FileHandle& file, const std::string& temp, const std::string& target);
// Removes the held `temp` (the hold goes last, so that no one sees it abandoned), then
// releases it.
void Discard(FileHandle file, const std::string& temp);
// Removes the held `temp` while its holder, on another thread perhaps, still has it open
// (kNoFile: by name alone); the holder then only releases it.
void Abandon(FileHandle file, const std::string& temp);
// Releases a hold (kNoFile: nothing to do).
void Release(FileHandle file);

// Sets the last write time of `path` to now: the budget drops the copies used longest ago.
void MarkUsed(const std::string& path);

// What a folder holds, one entry at a time, and its removal by name.
class Folder {
 public:
  struct Entry {
    std::string name;
    bool regular = false;  // a plain file: no folder, link or device
    int64_t bytes = 0;
    int64_t used = 0;  // the last write time, in ticks of the system's own (only compared)
  };

  explicit Folder(const std::string& path);
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  bool opened() const;
  // The next entry ("." and ".." left out); false at the end.
  bool next(Entry& entry);
  // Removes the file `name` unless a writer still holds it.
  void removeIfAbandoned(const std::string& name);
  bool remove(const std::string& name);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace host::net::cache_files
