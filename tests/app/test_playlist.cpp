// The order the user's GIFs play in, folders read again at each change, files that do
// not play left out until they change.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/playlist.h"
#include "support/temp_dir.h"

namespace {

using umbrex::Playlist;
using umbrex::PlaylistEntry;

// Turns text into the bytes TempDir::write stores, so each test file's content can be written
// inline.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The names of the next `n` entries, each played after the one before.
std::vector<std::string> Take(Playlist& p, int n, std::optional<PlaylistEntry>* last = nullptr) {
  std::vector<std::string> names;
  // With no `last`, or an empty one, the first call asks for the start of the playlist; otherwise
  // it goes on from the entry a previous Take ended on.
  std::optional<PlaylistEntry> at = last ? *last : std::nullopt;
  for (int i = 0; i < n; ++i) {
    // Passes the entry just played so the playlist can pick the one after it, and an empty set of
    // sources to skip.
    at = p.next(at ? &*at : nullptr, {});
    // Folder entries are shown by their file name and given GIFs by their source, as the expected
    // lists show; an empty result, when nothing is left to play, is written as "-".
    names.push_back(at ? (at->name.empty() ? at->source : at->name) : "-");
  }
  // Handing the last entry back lets a later Take carry on where this one stopped, even after the
  // folder has changed in between.
  if (last) *last = at;
  return names;
}

// Settings with a single folder, no given GIFs, and shuffle off unless asked for.
umbrex::Settings Folder(const std::filesystem::path& dir, bool shuffle = false) {
  umbrex::Settings s;
  s.folders = {dir.string()};
  s.shuffle = shuffle;
  return s;
}

TEST(Playlist, NamesSortAsAFileManagerShowsThem) {
  // 2 before 10 and b2 before b10, so digits go by their number, not character by character; a, B
  // and b lie together, so case is set aside, with B before b.
  const std::vector<std::string> sorted = {"0.gif", "2.gif", "02b.gif", "10.gif", "a.gif", "B.gif", "b.gif", "b2.gif",
                                           "b10.gif", "img007x.gif", "img7y.gif", "z.gif"};
  for (size_t i = 0; i + 1 < sorted.size(); ++i) {
    EXPECT_TRUE(umbrex::NameLess(sorted[i], sorted[i + 1])) << sorted[i] << " before " << sorted[i + 1];
    EXPECT_FALSE(umbrex::NameLess(sorted[i + 1], sorted[i])) << sorted[i + 1] << " after " << sorted[i];
  }
  // NameLess is a strict order: a name is never before itself.
  EXPECT_FALSE(umbrex::NameLess("a.gif", "a.gif"));
}

// The fixture holds each kind of name a folder may hold: GIFs of any case, numbers,
// hidden files, other extensions, a folder named like a GIF.
TEST(Playlist, GivenGifsComeFirstThenTheFoldersGifsByNameAndRoundAgain) {
  test_support::TempDir dir;
  for (const char* name : {"b.gif", "A.GIF", "img10.gif", "img2.Gif", "notes.txt", ".hidden.gif", "x.gifv", "gif"})
    dir.write(name, Bytes("GIF89a"));
  // A folder whose name ends in .gif is not taken as a file.
  std::filesystem::create_directory(dir / "folder.gif");
  umbrex::Settings s = Folder(dir.path);
  // Given GIFs, a path and an address, play before the folder's files, in the order given.
  s.gifs = {"/own/z.gif", "https://example.org/y.gif"};
  // The second argument is the shuffle's seed, as the shuffle test below uses it.
  Playlist p(s, 1);
  std::vector<std::string> problems;
  p.onProblem = [&](const std::string& m) { problems.push_back(m); };
  // img2 comes before img10 by number; after img10 the round starts again from the given GIFs.
  EXPECT_EQ(Take(p, 8), (std::vector<std::string>{"/own/z.gif", "https://example.org/y.gif", "A.GIF", "b.gif",
                                                  "img2.Gif", "img10.gif", "/own/z.gif", "https://example.org/y.gif"}));
  EXPECT_TRUE(problems.empty());
  // With no entry played and z.gif in the skip set, the first entry that may play is the address,
  // which is marked remote.
  const auto remote = p.next(nullptr, {"/own/z.gif"});
  ASSERT_TRUE(remote);
  EXPECT_TRUE(remote->remote);
  EXPECT_EQ(remote->source, "https://example.org/y.gif") << "skipped sources are left out";
}

TEST(Playlist, TheFolderIsReadAgainAtEveryChange) {
  test_support::TempDir dir;
  for (const char* name : {"1.gif", "3.gif", "5.gif"}) dir.write(name, Bytes("GIF89a"));
  Playlist p(Folder(dir.path), 1);
  std::optional<PlaylistEntry> at;
  EXPECT_EQ(Take(p, 2, &at), (std::vector<std::string>{"1.gif", "3.gif"}));
  dir.write("4.gif", Bytes("GIF89a"));
  // 4.gif follows 3.gif because the folder is listed afresh at this call.
  EXPECT_EQ(Take(p, 1, &at), std::vector<std::string>{"4.gif"}) << "an added file is noticed";
  std::filesystem::remove(dir / "4.gif");
  std::filesystem::remove(dir / "1.gif");
  // The last entry, 4.gif, no longer exists; the next name after it is 5.gif, and then the round
  // goes back to 3.gif.
  EXPECT_EQ(Take(p, 3, &at), (std::vector<std::string>{"5.gif", "3.gif", "5.gif"}))
      << "the one on show was removed: the next after it by name";
  std::filesystem::remove(dir / "3.gif");
  EXPECT_EQ(Take(p, 2, &at), (std::vector<std::string>{"5.gif", "5.gif"})) << "one GIF follows itself";
  std::filesystem::remove(dir / "5.gif");
  // With the folder empty, next has nothing to return.
  EXPECT_EQ(Take(p, 1, &at), std::vector<std::string>{"-"});
}

TEST(Playlist, AFileThatDidNotPlayIsLeftOutUntilItChanges) {
  test_support::TempDir dir;
  dir.write("a.gif", Bytes("GIF89a"));
  dir.write("b.gif", Bytes("not a gif"));
  umbrex::Settings s = Folder(dir.path);
  s.gifs = {(dir / "missing.gif").string(), "http://127.0.0.1:9/c.gif"};
  Playlist p(s, 1);
  for (const char* bad : {"b.gif", "missing.gif"}) {
    PlaylistEntry e;
    e.source = (dir / bad).string();
    p.markBad(e);
  }
  // markBad leaves a local file out, but an address marked bad stays in the playlist.
  PlaylistEntry address;
  address.source = "http://127.0.0.1:9/c.gif";
  address.remote = true;
  p.markBad(address);
  // missing.gif and b.gif are out, so each round is the address and then a.gif.
  EXPECT_EQ(Take(p, 3), (std::vector<std::string>{"http://127.0.0.1:9/c.gif", "a.gif", "http://127.0.0.1:9/c.gif"}))
      << "addresses are tried again each time";
  // Both bad files change: b.gif is rewritten longer and missing.gif now exists, so each plays
  // again.
  dir.write("b.gif", Bytes("GIF89a, mended and longer"));
  dir.write("missing.gif", Bytes("GIF89a"));
  const std::vector<std::string> all = {(dir / "missing.gif").string(), "http://127.0.0.1:9/c.gif", "a.gif", "b.gif"};
  EXPECT_EQ(Take(p, 4), all);
  // Rewritten at the same size, a file is told by its time of change.
  PlaylistEntry b;
  b.source = (dir / "b.gif").string();
  p.markBad(b);
  dir.write("b.gif", Bytes("GIF89a, mended once more!"));
  // Both texts are 25 bytes long, so only the time of change, moved 10 s on, tells this file apart
  // from the one marked bad.
  std::filesystem::last_write_time(b.source, std::filesystem::last_write_time(b.source) + std::chrono::seconds(10));
  EXPECT_EQ(Take(p, 4), all);
}

TEST(Playlist, ShuffledEveryGifPlaysOnceARoundAndNeverTwiceInARow) {
  test_support::TempDir dir;
  for (const char* name : {"a.gif", "b.gif", "c.gif", "d.gif"}) dir.write(name, Bytes("GIF89a"));
  std::set<std::vector<std::string>> firstRounds;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    // Eight seeds, each taking ten rounds of the four files.
    Playlist p(Folder(dir.path, true), seed);
    const std::vector<std::string> order = Take(p, 40);
    // Each block of four must hold all four names.
    for (size_t i = 0; i < order.size(); i += 4) {
      std::set<std::string> round(order.begin() + long(i), order.begin() + long(i) + 4);
      EXPECT_EQ(round.size(), 4u) << "seed " << seed << ", round from " << i;
    }
    // This also holds across the joins between rounds, where a new order could start with the one
    // just played.
    for (size_t i = 1; i < order.size(); ++i) EXPECT_NE(order[i], order[i - 1]) << "seed " << seed << " at " << i;
    firstRounds.insert({order.begin(), order.begin() + 4});
    Playlist again(Folder(dir.path, true), seed);
    // A second playlist with the same seed must give the same 40 names.
    EXPECT_EQ(Take(again, 40), order) << "a seed gives its order again";
  }
  // At least four different first rounds among the eight seeds.
  EXPECT_GT(firstRounds.size(), 3u) << "orders differ between seeds";

  test_support::TempDir one;
  one.write("only.gif", Bytes("GIF89a"));
  Playlist single(Folder(one.path, true), 1);
  // A single file has to follow itself; the rule against repeats cannot hold here.
  EXPECT_EQ(Take(single, 3), (std::vector<std::string>{"only.gif", "only.gif", "only.gif"}));
}

TEST(Playlist, FolderProblemsAreSaidOnceAndAFileStandsForItsFolder) {
  test_support::TempDir dir;
  std::filesystem::create_directory(dir / "empty");
  const auto gif = dir.write("in-it.gif", Bytes("GIF89a"));
  umbrex::Settings s;
  // A missing folder, an empty one, and a file given where a folder goes, which then plays alone.
  s.folders = {(dir / "gone").string(), (dir / "empty").string(), gif.string()};
  Playlist p(s, 1);
  std::vector<std::string> problems;
  p.onProblem = [&](const std::string& m) { problems.push_back(m); };
  EXPECT_EQ(Take(p, 3), (std::vector<std::string>{"in-it.gif", "in-it.gif", "in-it.gif"}));
  // Over three calls each folder problem is reported once, in the order of the folders; the file
  // path reports none.
  EXPECT_EQ(problems, (std::vector<std::string>{"folder \"" + (dir / "gone").string() + "\": no such folder",
                                                "folder \"" + (dir / "empty").string() + "\" holds no .gif files"}));
}

}  // namespace
