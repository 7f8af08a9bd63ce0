// The anigif command-line tool, run as a user runs it: as its own process, its files,
// its output and its exit status checked.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/gif_builder.h"
#include "support/giflib_reader.h"
#include "support/loopback_server.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using test_support::GifBuilder;
using test_support::TempDir;
using Json = nlohmann::json;


std::string ReadText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

struct Result {
  int status = -1;
  std::string out, err;
};

// Runs the tool with `args`, its output caught in files; `env` adds NAME=value entries.
Result Tool(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  TempDir io{"anigif-tool"};
  const std::string outPath = io / "out", errPath = io / "err";
  std::vector<std::string> argStore{ANIGIF_TOOL};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  envStore.insert(envStore.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  Result r;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = ReadText(outPath);
  r.err = ReadText(errPath);
  return r;
}

std::string SharedDir() { return UMBREX_SOURCE_DIR "/../shared"; }

// Two frames: a 4 x 2 opaque one with the global table, then a 3 x 2 one further right
// and down with a local table of its own, a transparent colour and a delay, cleared to
// the background after it; three loops.
std::vector<uint8_t> TwoFrames() {
  return GifBuilder()
      .header("GIF89a", 4, 2, 2, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF})
      .loops(3)
      .gce(1, 0)
      .image(0, 0, 4, 2, {1, 2, 3, 0, 0, 3, 2, 1})
      .gce(2, 200, 1)
      .image(2, 1, 3, 2, {0, 1, 0, 1, 1, 0}, 1, {0xFFFFFF, 0xFFFF00})
      .trailer()
      .bytes;
}

// ---- info ----------------------------------------------------------------------------

TEST(AnigifInfo, JsonGivesWhatTheComponentMakesOfTheStream) {
  TempDir dir{"anigif-tool"};
  const Result r = Tool({"info", dir.write("two.gif", TwoFrames()), "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json j = Json::parse(r.out);
  EXPECT_EQ(j["width"], 5);  // the union of the frames, not the header's 4 x 2
  EXPECT_EQ(j["height"], 3);
  EXPECT_EQ(j["frame_count"], 2);
  EXPECT_EQ(j["loop_count"], 3);
  EXPECT_EQ(j["plays_forever"], false);
  EXPECT_EQ(j["passes"], 3);
  EXPECT_EQ(j["color_tables"], Json::parse(R"([{"table":0,"kind":"global","entries":4},
                                                {"table":1,"kind":"local","entries":2,"frame":2}])"));
  const Json& f = j["frames"];
  ASSERT_EQ(f.size(), 2u);
  // A delay of 0 plays as the minimum frame delay, 50 ms.
  EXPECT_EQ(f[0], Json::parse(R"({"frame":1,"left":0,"top":0,"width":4,"height":2,"delay_ms":50,"file_delay_ms":0,
      "disposal":1,"disposal_name":"keep","transparent_index":null,"color_table":0,"interlaced":false})"));
  EXPECT_EQ(f[1], Json::parse(R"({"frame":2,"left":2,"top":1,"width":3,"height":2,"delay_ms":2000,
      "file_delay_ms":2000,"disposal":2,"disposal_name":"background","transparent_index":1,"color_table":1,
      "interlaced":false})"));
}

TEST(AnigifInfo, LoopCountsAsTheComponentPlaysThem) {
  TempDir dir{"anigif-tool"};
  struct Case { const char* what; std::vector<uint8_t> gif; bool forever; int passes; } cases[] = {
      {"no loop block", GifBuilder().header("GIF89a", 2, 2, 1).solid(0, 0, 2, 2, 1).trailer().bytes, true, 0},
      {"count 0", GifBuilder().header("GIF89a", 2, 2, 1).loops(0).solid(0, 0, 2, 2, 1).trailer().bytes, true, 0},
      // The component counts passes in 16 bits.
      {"count 40000", GifBuilder().header("GIF89a", 2, 2, 1).loops(40000).solid(0, 0, 2, 2, 1).trailer().bytes,
       false, 32767},
  };
  for (const auto& c : cases) {
    const Result r = Tool({"info", dir.write("l.gif", c.gif), "--json"});
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    const Json j = Json::parse(r.out);
    EXPECT_EQ(j["plays_forever"], c.forever) << c.what;
    if (c.forever) EXPECT_TRUE(j["passes"].is_null()) << c.what;
    else EXPECT_EQ(j["passes"], c.passes) << c.what;
  }
}

// ---- frames --------------------------------------------------------------------------

// The tool's PNG against an expected RGBA picture: alpha 0 must be alpha 0, alpha 255
// the exact colour; other alphas are not compared. Pixels beyond the tool's picture
// count as transparent.
std::string CompareRgba(const test_support::Rgba& have, const uint8_t* want, int w, int h) {
  int bad = 0;
  std::ostringstream first;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = want + (size_t(y) * size_t(w) + size_t(x)) * 4;
      if (p[3] != 0 && p[3] != 255) continue;
      uint32_t got = 0;  // RGBA packed, 0 = transparent
      if (x < have.width && y < have.height) {
        const uint8_t* q = have.pixels.data() + (size_t(y) * size_t(have.width) + size_t(x)) * 4;
        got = q[3] == 0 ? 0 : uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
      }
      const uint32_t expected = p[3] == 0 ? 0 : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | 255;
      if (got != expected && bad++ == 0)
        first << "first difference at (" << x << "," << y << "): have RGBA 0x" << std::hex << got << ", want 0x"
              << expected;
    }
  return bad ? std::to_string(bad) + " pixels differ; " + first.str() : "";
}

std::string FramePng(const TempDir& dir, int k) {
  char name[32];
  std::snprintf(name, sizeof name, "out/frame-%04d.png", k);
  return dir / name;
}

TEST(AnigifFrames, PeterdnSuiteFramesMatchTheirExpectedPictures) {
  const fs::path suite = SharedDir() + "/corpus/peterdn/gifs";
  if (!fs::exists(suite)) GTEST_SKIP() << "no corpus at " << suite;
  // Where our rules differ from the suite's: the first frame's restore-to-previous is
  // kept as "keep", there being nothing to restore to.
  const std::string known = "animated_transparent_firstframerestoreprev_loop";
  int compared = 0;
  for (const auto& e : fs::directory_iterator(suite)) {
    if (e.path().extension() != ".gif" || e.path().stem() == known) continue;
    const std::string name = e.path().stem().string();
    TempDir dir{"anigif-tool"};
    const Result r = Tool({"frames", e.path().string(), dir / "out"});
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    for (int i = 0;; ++i) {
      const fs::path png = suite / "frames" / (name + "-" + std::to_string(i) + ".png");
      if (!fs::exists(png)) break;
      const auto want = test_support::ReadPng(png.string());
      const auto have = test_support::ReadPng(FramePng(dir, i + 1));
      ASSERT_TRUE(want.ok() && have.ok()) << name << " frame " << i;
      EXPECT_EQ(CompareRgba(have, want.pixels.data(), want.width, want.height), "") << name << " frame " << i;
      ++compared;
    }
  }
  EXPECT_GT(compared, 30);
}

TEST(AnigifFrames, WuffsAnimatedRedBlueMatchesItsExpectedFrames) {
  const std::string base = SharedDir() + "/corpus/wuffs/test/data/animated-red-blue";
  if (!fs::exists(base + ".gif")) GTEST_SKIP() << "no corpus";
  TempDir dir{"anigif-tool"};
  const Result r = Tool({"frames", base + ".gif", dir / "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  int compared = 0;
  for (int i = 0;; ++i) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%06d.nie", i);
    const std::string nie = ReadText(base + suffix);
    if (nie.size() < 16) break;
    const auto* b = reinterpret_cast<const uint8_t*>(nie.data());
    const int w = b[8] | b[9] << 8, h = b[12] | b[13] << 8;
    ASSERT_EQ(nie.size(), 16u + size_t(w) * size_t(h) * 4);
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);  // NIE pixels are BGRA
    for (size_t k = 0; k < size_t(w) * size_t(h); ++k)
      for (int c = 0; c < 4; ++c) rgba[4 * k + size_t(c)] = b[16 + 4 * k + size_t(c == 3 ? 3 : 2 - c)];
    const auto have = test_support::ReadPng(FramePng(dir, i + 1));
    ASSERT_TRUE(have.ok()) << "frame " << i;
    EXPECT_EQ(CompareRgba(have, rgba.data(), w, h), "") << "frame " << i;
    ++compared;
  }
  EXPECT_GT(compared, 1);
}

// Pixels of a PNG as characters: '.' transparent, else the legend's letter for the
// opaque colour ('?' for any other).
std::string Row(const test_support::Rgba& png, int y) {
  std::string s;
  for (int x = 0; x < png.width; ++x) {
    const uint8_t* p = png.pixels.data() + (size_t(y) * size_t(png.width) + size_t(x)) * 4;
    const uint32_t c = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    s += p[3] == 0 ? '.' : p[3] != 255 ? '~' : c == 0xFF0000 ? 'R' : c == 0x00FF00 ? 'G' : c == 0x0000FF ? 'B' : '?';
  }
  return s;
}

// A frame cleared to the background after it is shown shows what lies under its
// transparent pixels while it is on show; the next frame finds its area cleared.
TEST(AnigifFrames, AFrameClearedAfterItShowsWhatLiesBeneathIt) {
  TempDir dir{"anigif-tool"};
  const auto gif = GifBuilder()
                       .header("GIF89a", 4, 1, 2, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF})
                       .gce(1)
                       .image(0, 0, 4, 1, {1, 1, 1, 1})
                       .gce(2, 0, 0)
                       .image(0, 0, 4, 1, {3, 0, 0, 0})
                       .gce(1, 0, 0)
                       .image(0, 0, 4, 1, {0, 0, 0, 2})
                       .trailer()
                       .bytes;
  const Result r = Tool({"frames", dir.write("d.gif", gif), dir / "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  const char* want[] = {"RRRR", "BRRR", "...G"};
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(Row(test_support::ReadPng(FramePng(dir, k)), 0), want[k - 1]) << "frame " << k;
}

// The player's size, Stretch and Mirrored, as the component lays out and draws them.
TEST(AnigifFrames, ScaleStretchAndMirrorShapeThePicture) {
  TempDir dir{"anigif-tool"};
  // 4 x 2: red on the left half, transparent on the right.
  const std::string gif = dir.write(
      "half.gif", GifBuilder().header("GIF89a", 4, 2, 1, {0x000000, 0xFF0000}).gce(0, 0, 0)
                      .image(0, 0, 4, 2, {1, 1, 0, 0, 1, 1, 0, 0}).trailer().bytes);
  struct Case { std::vector<std::string> options; std::vector<std::string> rows; } cases[] = {
      {{}, {"RR..", "RR.."}},
      {{"--mirror", "1"}, {"..RR", "..RR"}},
      {{"--mirror", "2", "--scale", "6x2", "--stretch", "0"}, {"RR....", "RR...."}},
      // Stretched to twice the width and height: whole columns and rows away from the
      // edge between red and transparent are exact.
      {{"--scale", "8x4", "--stretch", "2"}, {"RRR", "RRR", "RRR", "RRR"}},
      // Natural size, the player resized to it whatever it was given.
      {{"--scale", "30x30", "--stretch", "4"}, {"RR..", "RR.."}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"frames", gif, dir / "out"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = Tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto png = test_support::ReadPng(FramePng(dir, 1));
    std::vector<std::string> rows;
    for (int y = 0; y < png.height; ++y) rows.push_back(Row(png, y));
    if (c.options.size() == 4 && c.options[1] == "8x4") {
      ASSERT_EQ(png.width, 8);
      for (auto& row : rows) row = row.substr(0, 3);  // the far edge is checked below
      EXPECT_EQ(Row(png, 3).substr(6), "..");
    }
    EXPECT_EQ(rows, c.rows) << ::testing::PrintToString(c.options);
  }
}

// ---- export --------------------------------------------------------------------------

TEST(AnigifExport, TheFrameComesBackThroughGiflibWithItsOwnPixelsColoursAndTransparency) {
  TempDir dir{"anigif-tool"};
  const std::string gif = dir.write("two.gif", TwoFrames());
  const Result r = Tool({"export", gif, "2", dir / "f2.gif"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string bytes = ReadText(dir / "f2.gif");
  const auto slurped = test_support::Slurp(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(slurped);
  ASSERT_EQ(slurped->ImageCount, 1);
  EXPECT_EQ(slurped->SWidth, 3);
  EXPECT_EQ(slurped->SHeight, 2);
  const SavedImage& image = slurped->SavedImages[0];
  EXPECT_EQ(std::vector<uint8_t>(image.RasterBits, image.RasterBits + 6), (std::vector<uint8_t>{0, 1, 0, 1, 1, 0}));
  const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : slurped->SColorMap;
  ASSERT_TRUE(map);
  EXPECT_EQ((std::vector<int>{map->Colors[0].Red, map->Colors[0].Green, map->Colors[0].Blue, map->Colors[1].Red,
                              map->Colors[1].Green, map->Colors[1].Blue}),
            (std::vector<int>{255, 255, 255, 255, 255, 0}));
  GraphicsControlBlock gcb{};
  ASSERT_EQ(DGifSavedExtensionToGCB(slurped.get(), 0, &gcb), GIF_OK);
  EXPECT_EQ(gcb.TransparentColor, 1);
}

// ---- errors and usage ----------------------------------------------------------------

TEST(AnigifErrors, EachSourceThatDoesNotLoadGivesOneLineAndStatus1AndWritesNothing) {
  TempDir dir{"anigif-tool"};
  const std::string good = dir.write("good.gif", TwoFrames());
  const std::string text = dir.write("notes.txt", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'});
  const std::string damaged = dir.write("damaged.gif", GifBuilder().header("GIF89a", 4, 2, 2).trailer().bytes);
  const std::string empty = dir.write("empty.gif", {});
  fs::create_directory(dir / "folder.gif");
  const std::string missing = dir / "missing.gif", out = dir / "out", outGif = dir / "out.gif";
  struct Case { std::vector<std::string> args; std::string want; } cases[] = {
      {{"info", missing}, missing + ": no such file"},
      {{"info", dir / "folder.gif"}, dir / "folder.gif: is a directory, not a GIF file"},
      {{"info", text}, text + ": not a GIF: it does not start with GIF87a or GIF89a"},
      {{"info", damaged}, damaged + ": damaged GIF: no frame could be decoded"},
      {{"info", empty}, empty + ": empty file, not a GIF"},
      {{"frames", missing, out}, missing + ": no such file"},
      {{"frames", damaged, out}, damaged + ": damaged GIF: no frame could be decoded"},
      {{"export", text, "1", outGif}, text + ": not a GIF: it does not start with GIF87a or GIF89a"},
      {{"export", good, "3", outGif}, good + ": has 2 frames, no frame 3"},
      {{"frames", good, good}, good + ": exists and is not a folder"},
  };
  for (const auto& c : cases) {
    const Result r = Tool(c.args);
    EXPECT_EQ(r.status, 1) << c.want;
    EXPECT_EQ(r.err, "anigif: " + c.want + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(out)) << c.want;
    EXPECT_FALSE(fs::exists(outGif)) << c.want;
  }
}

// Real files of other projects' suites, broken ones among them: each gives its frames
// or says in one line why not, and ends in no other way.
TEST(AnigifErrors, CorpusFilesGiveTheirFramesOrOneLineWhyNot) {
  std::vector<fs::path> files;
  for (const char* sub : {"/corpus/blink/resources", "/corpus/wuffs/test/data/artificial-gif", "/corpus/giflib/original/pic"}) {
    const fs::path d = SharedDir() + sub;
    if (!fs::exists(d)) continue;
    for (const auto& e : fs::directory_iterator(d))
      if (e.path().extension() == ".gif") files.push_back(e.path());
  }
  if (files.empty()) GTEST_SKIP() << "no corpus";
  int failed = 0;
  for (const auto& f : files) {
    TempDir dir{"anigif-tool"};
    // A small player keeps large files cheap, and stretches every frame on the way.
    const Result r = Tool({"frames", f.string(), dir / "out", "--scale", "48x32", "--stretch", "2"});
    ASSERT_TRUE(r.status == 0 || r.status == 1) << f << ": status " << r.status << "\n" << r.err;
    if (r.status == 0) {
      EXPECT_TRUE(fs::exists(FramePng(dir, 1))) << f;
      EXPECT_EQ(r.err, "") << f;
    } else {
      ++failed;
      EXPECT_EQ(r.err.rfind("anigif: " + f.string() + ": ", 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_FALSE(fs::exists(dir / "out")) << f;
    }
  }
  EXPECT_LT(failed, int(files.size()) / 2);
}

TEST(AnigifErrors, WrongUsageGivesStatus2WithTheUsageOnStderr) {
  TempDir dir{"anigif-tool"};
  const std::string good = dir.write("good.gif", TwoFrames()), out = dir / "out";
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"info"},
      {"info", good, "--bogus"},
      {"frames", good},
      {"frames", good, out, "--stretch", "7"},
      {"frames", good, out, "--mirror", "x"},
      {"frames", good, out, "--scale", "0x5"},
      {"frames", good, out, "--scale", "640"},
      {"export", good, "0", dir / "o.gif"},
      {"export", good, "1"},
  };
  for (const auto& args : cases) {
    const Result r = Tool(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(out));
}

TEST(AnigifErrors, HelpOnEverySubcommandAndTheVersion) {
  const std::vector<std::vector<std::string>> cases = {
      {"--help"}, {"info", "--help"}, {"frames", "--help"}, {"export", "--help"}, {"play", "--help"}};
  for (const auto& args : cases) {
    const Result r = Tool(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage:"), std::string::npos) << r.out;
    if (args.size() == 2) {
      EXPECT_NE(r.out.find(args[0]), std::string::npos) << r.out;
    }
  }
  const Result v = Tool({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "anigif 1.00\n");
}

// ---- downloads -----------------------------------------------------------------------

TEST(AnigifRemote, AnAddressLoadsThroughTheDownloadAndFailuresSayWhy) {
  TempDir dir{"anigif-tool"};
  test_support::LoopbackServer server;
  server.serve("/two.gif", TwoFrames());
  server.serve("/notes.txt", {'h', 'e', 'l', 'l', 'o', ',', ' ', 'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't'},
               "text/plain");
  server.status("/missing.gif", 404);
  server.start();
  // The component keeps good downloads for when the network fails: in a folder of the test's.
  const std::vector<std::string> env{"XDG_CACHE_HOME=" + (dir / "cache").string()};

  const Result local = Tool({"info", dir.write("two.gif", TwoFrames()), "--json"});
  const Result remote = Tool({"info", server.url("/two.gif"), "--json"}, env);
  ASSERT_EQ(remote.status, 0) << remote.err;
  Json a = Json::parse(local.out), b = Json::parse(remote.out);
  a.erase("file");
  b.erase("file");
  EXPECT_EQ(a, b);

  const Result frames = Tool({"frames", server.url("/two.gif"), dir / "out"}, env);
  EXPECT_EQ(frames.status, 0) << frames.err;
  EXPECT_TRUE(fs::exists(FramePng(dir, 2)));

  const Result notGif = Tool({"info", server.url("/notes.txt")}, env);
  EXPECT_EQ(notGif.status, 1);
  EXPECT_EQ(notGif.err, "anigif: " + server.url("/notes.txt") + ": not a GIF: it does not start with GIF87a or GIF89a\n");
  const Result missing = Tool({"frames", server.url("/missing.gif"), dir / "none"}, env);
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("anigif: " + server.url("/missing.gif") + ": download failed: ", 0), 0u) << missing.err;
  EXPECT_NE(missing.err.find("404"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(dir / "none"));
}

}  // namespace
