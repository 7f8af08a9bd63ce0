// The folder of last good bodies behind kReadCachedIfNetFails, on its own: the format and
// names, offers kept or dropped, the tidy rules and where the folder is. Paths go in and
// out of the cache as UTF-8 on every system.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/net/cache.h"
#include "host/net/downloader.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using namespace host::net;
using test_support::TempDir;
namespace fs = std::filesystem;

std::string Utf8(const fs::path& path) {
  const std::u8string u = path.u8string();
  return std::string(u.begin(), u.end());
}

fs::path Path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Name(const std::string& utf8Path) { return Utf8(Path(utf8Path).filename()); }

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(Utf8(e.path().filename()));
  return names;
}

// The folder is made as needed, however deep and whatever its name is written in: a
// user's folder is as likely to be "Zoë's cache" as "cache".
TEST(BodyCache, KeepsOneBodyPerAddressAndRejectsAnotherAddresssFile) {
  for (const char* name : {"c", "Zoë's cache ☂/inner"}) {
    SCOPED_TRACE(name);
    TempDir dir{"umbrex-net"};
    const fs::path folder = dir / name;
    BodyCache cache(Utf8(folder));
    ASSERT_TRUE(cache.store("http://a/1", {1, 2, 3}));
    ASSERT_TRUE(cache.store("http://a/1", {4, 5}));  // replaced
    ASSERT_TRUE(cache.store("http://a/2", {6}));
    // Named by the address's FNV-1a: a new build must find what an earlier one kept.
    EXPECT_EQ(Name(cache.pathFor("http://a/1")), "84e1bde7887ace96.body");
    EXPECT_TRUE(fs::is_regular_file(Path(cache.pathFor("http://a/1"))));
    EXPECT_EQ(cache.load("http://a/1", 100), (std::vector<uint8_t>{4, 5}));
    EXPECT_EQ(cache.load("http://a/2", 100), (std::vector<uint8_t>{6}));
    EXPECT_EQ(cache.load("http://a/3", 100), std::nullopt);
    EXPECT_EQ(cache.load("http://a/1", 1), std::nullopt);  // over the cap
    // A file found under an address's name but written for another is not served.
    // Removed first: the Windows build's library refuses overwrite_existing outright.
    fs::remove(Path(cache.pathFor("http://a/1")));
    fs::copy_file(Path(cache.pathFor("http://a/2")), Path(cache.pathFor("http://a/1")));
    EXPECT_EQ(cache.load("http://a/1", 100), std::nullopt);
    // No temporary file is left behind.
    EXPECT_EQ(Names(folder), (std::set<std::string>{Name(cache.pathFor("http://a/1")), Name(cache.pathFor("http://a/2"))}));
#ifndef _WIN32
    // On Windows the folder takes the permissions of %LOCALAPPDATA%, the user's alone.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
  }
}

// A program ended by a signal while it wrote leaves a temporary file that nobody holds;
// the next use removes it, but never one that a live transfer is writing.
TEST(BodyCache, TheNextUseRemovesTemporaryFilesThatNoWriterHolds) {
  TempDir dir{"umbrex-net"};
  const fs::path folder = dir.path / "c";
  BodyCache cache(Utf8(folder));
  ASSERT_TRUE(cache.store("http://a/1", {1}));
  const std::string abandoned = Name(cache.pathFor("http://a/2") + ".Ab12Cd");
  std::ofstream(folder / abandoned) << "half a body";
  std::ofstream(folder / "notes.txt") << "not the cache's";
  const auto live = cache.stage("http://a/3", {3, 3, 3});  // staging is a use
  ASSERT_NE(live, nullptr);
  EXPECT_FALSE(Names(folder).count(abandoned));
  std::ofstream(folder / abandoned) << "half a body";
  EXPECT_EQ(cache.load("http://a/1", 100), std::vector<uint8_t>{1});  // so is loading
  const auto names = Names(folder);
  EXPECT_FALSE(names.count(abandoned));
  EXPECT_TRUE(names.count("notes.txt"));
  EXPECT_EQ(names.size(), 3u);  // the copy, the notes and the live transfer's file
  EXPECT_TRUE(live->keep());
  EXPECT_EQ(cache.load("http://a/3", 100), (std::vector<uint8_t>{3, 3, 3}));
}

// An offer is held by its writer until it goes: no tidy, of this cache or another's,
// removes it meanwhile, and the copy stays the previous body. Dropped, it leaves nothing;
// kept, it is the copy, and a later body replaces it even while the offer lives on.
TEST(BodyCache, AnOfferIsHeldUntilKeptOrDropped) {
  TempDir dir{"umbrex-net"};
  const fs::path folder = dir.path / "c";
  BodyCache cache(Utf8(folder));
  const std::string address = "http://a/1";
  const std::string copy = Name(cache.pathFor(address));
  ASSERT_TRUE(cache.store(address, {1}));
  {
    const auto dropped = cache.stage(address, {2, 2});
    ASSERT_NE(dropped, nullptr);
    auto names = Names(folder);
    names.erase(copy);
    ASSERT_EQ(names.size(), 1u);
    const fs::path temp = folder / Path(*names.begin());
    EXPECT_EQ(cache.load(address, 100), std::vector<uint8_t>{1});
    BodyCache(Utf8(folder)).tidy();
    EXPECT_TRUE(fs::exists(temp));
#ifdef _WIN32
    // What tells any process's tidy that the writer lives: the file cannot be deleted.
    std::error_code refused;
    EXPECT_FALSE(fs::remove(temp, refused));
    EXPECT_TRUE(refused);
    EXPECT_TRUE(fs::exists(temp));
#endif
  }
  EXPECT_EQ(Names(folder), std::set<std::string>{copy});
  EXPECT_EQ(cache.load(address, 100), std::vector<uint8_t>{1});

  auto kept = cache.stage(address, {3, 3, 3});
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(kept->keep());
  EXPECT_TRUE(kept->keep());  // a second keep changes nothing
  EXPECT_EQ(Names(folder), std::set<std::string>{copy});
  EXPECT_EQ(cache.load(address, 100), (std::vector<uint8_t>{3, 3, 3}));
  ASSERT_TRUE(cache.store(address, {4}));
  EXPECT_EQ(cache.load(address, 100), std::vector<uint8_t>{4});
  kept.reset();
  EXPECT_EQ(cache.load(address, 100), std::vector<uint8_t>{4});
}

// What the server said of a body to ask about it later goes with the copy and is read
// without the body; a copy without any is written as copies always were.
TEST(BodyCache, ValidatorsGoWithTheirCopy) {
  TempDir dir{"umbrex-net"};
  BodyCache cache(Utf8(dir.path / "c"));
  const Validators both{"\"v1\"", "Tue, 01 Dec 2026 10:00:00 GMT"};
  ASSERT_TRUE(cache.store("http://a/1", {1, 2}, both));
  EXPECT_EQ(cache.validators("http://a/1"), both);
  EXPECT_EQ(cache.load("http://a/1", 100), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(cache.load("http://a/1", 1), std::nullopt);  // the cap is on the body alone
  EXPECT_EQ(cache.validators("http://a/2"), Validators{});
  ASSERT_TRUE(cache.store("http://a/1", {3}));
  EXPECT_EQ(cache.validators("http://a/1"), Validators{});
  EXPECT_EQ(cache.load("http://a/1", 100), std::vector<uint8_t>{3});
  std::ifstream file(Path(cache.pathFor("http://a/1")), std::ios::binary);
  std::string head(8, '\0');
  file.read(head.data(), 8);
  EXPECT_EQ(head, "UMBXBODY");
}

// Copies are dropped least recently used first (a load is a use) once together they
// pass the budget; the copy just kept stays even when it alone would not fit.
TEST(BodyCache, CopiesStayWithinTheBudgetOldestUsedFirstOut) {
  TempDir dir{"umbrex-net"};
  const fs::path folder = dir.path / "c";
  const std::vector<uint8_t> body(400, 7);
  BodyCache cache(Utf8(folder), 1000);  // two copies of ~420 bytes fit, three do not
  const auto ago = [](int hours) { return fs::file_time_type::clock::now() - std::chrono::hours(hours); };
  ASSERT_TRUE(cache.store("http://a/old?x=1", body));
  ASSERT_TRUE(cache.store("http://a/older?x=2", body));
  fs::last_write_time(Path(cache.pathFor("http://a/old?x=1")), ago(3));
  fs::last_write_time(Path(cache.pathFor("http://a/older?x=2")), ago(2));
  ASSERT_TRUE(cache.load("http://a/old?x=1", 1000));  // used again: now the newest
  ASSERT_TRUE(cache.store("http://a/new", body));
  EXPECT_TRUE(fs::exists(Path(cache.pathFor("http://a/old?x=1"))));
  EXPECT_FALSE(fs::exists(Path(cache.pathFor("http://a/older?x=2"))));
  EXPECT_TRUE(fs::exists(Path(cache.pathFor("http://a/new"))));
  BodyCache tiny(Utf8(folder), 100);
  ASSERT_TRUE(tiny.store("http://a/huge", body));
  EXPECT_EQ(Names(folder), std::set<std::string>{Name(tiny.pathFor("http://a/huge"))});
}

#ifdef _WIN32

TEST(BodyCache, FolderIsTheUsersLocalAppData) {
  Settings s;
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(CacheFolder(s), Utf8(fs::path(local) / "Umbrex" / "cache"));
  s.cacheDir = "D:\\Zoë\\set by test";
  EXPECT_EQ(CacheFolder(s), s.cacheDir);
}

#else

// Several savers caching the same address at once: each one's tidy runs while the others
// are making and keeping their offers, and none of them may take a live writer's file for
// an abandoned one.
TEST(BodyCache, ProcessesCachingOneAddressAtOnceNeverLoseAnOffer) {
  TempDir dir{"umbrex-net"};
  const std::string folder = Utf8(dir.path / "c");
  constexpr int kProcesses = 4, kRounds = 300;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      BodyCache cache(folder);
      int failures = 0;
      for (int i = 0; i < kRounds; ++i) {
        const auto staged = cache.stage("http://a/1", std::vector<uint8_t>(64, uint8_t(p)));
        if (!staged || !staged->keep()) ++failures;
      }
      _exit(std::min(failures, 100));
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "offers lost by process " << pid;
  }
  EXPECT_EQ(Names(dir.path / "c"), std::set<std::string>{Name(BodyCache(folder).pathFor("http://a/1"))});
}

TEST(BodyCache, FolderFollowsTheXdgCacheHome) {
  Settings s;
  const char* saved = std::getenv("XDG_CACHE_HOME");
  const std::string keep = saved ? saved : "";
  setenv("XDG_CACHE_HOME", "/x/cache", 1);
  EXPECT_EQ(CacheFolder(s), "/x/cache/umbrex");
  setenv("XDG_CACHE_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(CacheFolder(s), std::string(std::getenv("HOME")) + "/.cache/umbrex");
  s.cacheDir = "/set/by/test";
  EXPECT_EQ(CacheFolder(s), "/set/by/test");
  if (saved) setenv("XDG_CACHE_HOME", keep.c_str(), 1);
  else unsetenv("XDG_CACHE_HOME");
}

#endif

}  // namespace
