// The anigif command-line tool, run as a user runs it: as its own process, its files,
// its output and its exit status checked.
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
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

// What the tool's standard input and output are, beside files: a pipe that is fed
// bytes, or a terminal (both ends a pseudo-terminal).
struct Io {
  std::optional<std::vector<uint8_t>> stdinBytes;
  bool terminal = false;
};

// Runs the tool with `args`, its output caught in files; `env` adds NAME=value entries.
Result Tool(const std::vector<std::string>& args, const std::vector<std::string>& env = {}, const Io& io = {}) {
  TempDir dir{"anigif-tool"};
  const std::string outPath = dir / "out", errPath = dir / "err";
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
  int feed[2] = {-1, -1}, pty[2] = {-1, -1};
  if (io.terminal && openpty(&pty[0], &pty[1], nullptr, nullptr, nullptr) == 0) {
    posix_spawn_file_actions_adddup2(&actions, pty[1], 0);
    posix_spawn_file_actions_adddup2(&actions, pty[1], 1);
  } else if (io.stdinBytes && pipe2(feed, O_CLOEXEC) == 0) {
    posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (!io.terminal) posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  Result r;
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
  for (int fd : {feed[0], pty[1]})
    if (fd >= 0) close(fd);
  if (feed[1] >= 0) {
    // The tool may stop reading early (a source that is not a GIF): the rest is not needed.
    std::signal(SIGPIPE, SIG_IGN);
    for (size_t done = 0; started && done < io.stdinBytes->size();) {
      const ssize_t n = write(feed[1], io.stdinBytes->data() + done, io.stdinBytes->size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    close(feed[1]);
  }
  if (started) {
    // A tool that waits for what never comes (a terminal's input) fails the test rather
    // than hanging it.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  if (pty[0] >= 0) close(pty[0]);
  posix_spawn_file_actions_destroy(&actions);
  r.out = ReadText(outPath);
  r.err = ReadText(errPath);
  return r;
}

// DIR/out/frame-000k.png, where frames writes frame k.
std::string FramePng(const TempDir& dir, int k) {
  char name[32];
  std::snprintf(name, sizeof name, "out/frame-%04d.png", k);
  return dir / name;
}

// The shared corpus beside the checkout, or where UMBREX_SHARED_DIR says (a worktree
// that lies elsewhere).
std::string SharedDir() {
  const char* dir = std::getenv("UMBREX_SHARED_DIR");
  return dir && *dir ? dir : UMBREX_SOURCE_DIR "/../shared";
}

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
  // Both kinds of endless loop say which they are: the file says nothing, or asks for it.
  struct Case { const char* what; std::vector<uint8_t> gif; bool forever; int passes; bool block; std::string line; } cases[] = {
      {"no loop block", GifBuilder().header("GIF89a", 2, 2, 1).solid(0, 0, 2, 2, 1).trailer().bytes, true, 0, false,
       "for ever: the file gives no count (no loop block)"},
      {"count 0", GifBuilder().header("GIF89a", 2, 2, 1).loops(0).solid(0, 0, 2, 2, 1).trailer().bytes, true, 0, true,
       "for ever: the file's loop block asks for it (count 0)"},
      // The component counts passes in 16 bits.
      {"count 40000", GifBuilder().header("GIF89a", 2, 2, 1).loops(40000).solid(0, 0, 2, 2, 1).trailer().bytes,
       false, 32767, true, "40000, played as 32767"},
  };
  for (const auto& c : cases) {
    const std::string gif = dir.write("l.gif", c.gif);
    const Result r = Tool({"info", gif, "--json"});
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
    const Json j = Json::parse(r.out);
    EXPECT_EQ(j["plays_forever"], c.forever) << c.what;
    EXPECT_EQ(j["loop_block"], c.block) << c.what;
    if (c.forever) EXPECT_TRUE(j["passes"].is_null()) << c.what;
    else EXPECT_EQ(j["passes"], c.passes) << c.what;
    const Result text = Tool({"info", gif});
    EXPECT_NE(text.out.find("  loops           " + c.line + "\n"), std::string::npos) << c.what << "\n" << text.out;
  }
}

// A GIF the player refuses is described as far as its parse went, where it ends and why,
// then refused: its reason last on stderr and status 1, in text and in JSON alike.
TEST(AnigifInfo, WhatThePlayerRefusesIsDescribedThenRefused) {
  TempDir dir{"anigif-tool"};
  auto tableless = GifBuilder().header("GIF89a", 2, 2).solid(0, 0, 2, 2, 1, 2);
  tableless.raw({0x2C, 0, 0, 0, 0, 3, 0, 1, 0, 0x40, 2, 2, 0x4C, 0x01, 0, 0x3B});  // 3 x 1, interlaced, no table
  auto cut = GifBuilder().header("GIF89a", 8, 8, 1).image(0, 0, 5, 6, std::vector<uint8_t>(30, 1), 0, {}, true).bytes;
  cut.resize(cut.size() - 6);
  struct Case {
    const char* what;
    std::vector<uint8_t> gif;
    std::string refusal;
    int frames;
    int endImageWidth;  // 0: the parse ends at no image
  } cases[] = {
      {"no frame", GifBuilder().header("GIF89a", 4, 2, 2).trailer().bytes, "damaged GIF: no frame could be decoded", 0, 0},
      {"a second image without a table", tableless.bytes,
       "damaged GIF: an image without any colour table, after frame 1", 1, 3},
      {"an interlaced image cut short", cut, "damaged GIF: no frame could be decoded", 0, 5},
      {"a bomb", GifBuilder().header("GIF89a", 1, 1, 1).raw({0x2C, 0, 0, 0, 0, 0x30, 0x75, 0x30, 0x75, 0, 2, 1, 0, 0, 0x3B}).bytes,
       "damaged GIF: no frame could be decoded", 0, 30000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string gif = dir.write("refused.gif", c.gif);
    const Result text = Tool({"info", gif});
    EXPECT_EQ(text.status, 1);
    const std::string last = "anigif: " + gif + ": " + c.refusal + "\n";
    ASSERT_GE(text.err.size(), last.size()) << text.err;
    EXPECT_EQ(text.err.substr(text.err.size() - last.size()), last);
    EXPECT_NE(text.out.find("  frames          " + std::to_string(c.frames) + "\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  refused         " + c.refusal + "\n"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find(" x 1 at 0,0, interlaced, no colour table) is not among the frames") != std::string::npos,
              c.endImageWidth == 3)
        << text.out;
    const Result json = Tool({"info", gif, "--json"});
    EXPECT_EQ(json.status, 1);
    const Json j = Json::parse(json.out);
    EXPECT_EQ(j["error"], c.refusal);
    EXPECT_EQ(j["signature"], "GIF89a");
    EXPECT_EQ(j["frame_count"], c.frames);
    EXPECT_LE(j["end_offset"].get<int64_t>(), int64_t(c.gif.size()));
    if (c.endImageWidth == 0) EXPECT_TRUE(j["end_image"].is_null());
    else EXPECT_EQ(j["end_image"]["width"], c.endImageWidth);
  }
  // Too large to play, though whole: its frame is listed.
  std::vector<uint8_t> huge = GifBuilder().header("GIF89a", 1, 1, 1).bytes;
  for (uint8_t b : std::vector<uint8_t>{0x2C, 0, 0, 0, 0, 0x20, 0x4E, 0x20, 0x4E, 0, 2}) huge.push_back(b);  // 20000 x 20000
  for (int i = 0; i < 400; ++i) {
    huge.push_back(255);
    huge.insert(huge.end(), 255, 0);
  }
  huge.push_back(0);
  huge.push_back(0x3B);
  const Result big = Tool({"info", dir.write("huge.gif", huge), "--json"});
  EXPECT_EQ(big.status, 1);
  const Json j = Json::parse(big.out);
  EXPECT_EQ(j["error"], "too large: its frames cover 20000x20000 pixels, more than 64 megapixels");
  EXPECT_EQ(j["frames"][0]["width"], 20000);
}

// Tokens of the line of the text table that starts with frame number k.
std::vector<std::string> TableRow(const std::string& text, int k) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> tokens{std::istream_iterator<std::string>(words), {}};
    if (!tokens.empty() && tokens[0] == std::to_string(k)) return tokens;
  }
  return {};
}

// A header that declares far more screen than its frames cover, with a background index,
// an aspect byte, a comment, two application extensions and a plain-text one; the first
// frame interlaced. What the component's parse passes over, info still tells.
std::vector<uint8_t> HeaderFacts() {
  auto b = GifBuilder()
               .header("GIF89a", 10000, 7000, 2, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF})
               .comment("made by hand")
               .application("XMP DataXMP", {'<', 'x', '/', '>'})
               .loops(0)
               .raw({0x21, 0x01, 12, 0, 0, 0, 0, 8, 0, 8, 0, 8, 8, 1, 0, 0})  // plain text: grid, cell, colours
               .gce(0, 10)
               .image(100, 200, 4, 4, std::vector<uint8_t>(16, 1), 0, {}, true)
               .gce(1, 3)
               .image(0, 0, 2, 2, {1, 2, 3, 0})
               .trailer()
               .bytes;
  b[11] = 3;   // background index
  b[12] = 49;  // aspect: (49 + 15) / 64 = 1
  return b;
}

TEST(AnigifInfo, TheHeaderSaysWhatTheFramesDoNot) {
  TempDir dir{"anigif-tool"};
  const std::string gif = dir.write("facts.gif", HeaderFacts());
  const Result json = Tool({"info", gif, "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.err, "");
  const Json j = Json::parse(json.out);
  EXPECT_EQ(j["declared_width"], 10000);
  EXPECT_EQ(j["declared_height"], 7000);
  EXPECT_EQ(j["width"], 104);  // the frames' extent
  EXPECT_EQ(j["height"], 204);
  EXPECT_EQ(j["background_index"], 3);
  EXPECT_EQ(j["aspect"], 49);
  EXPECT_EQ(j["comments"], Json::parse(R"(["made by hand"])"));
  EXPECT_EQ(j["extensions"], Json::parse(R"([{"name":"XMP DataXMP","count":1},{"name":"NETSCAPE2.0","count":1},
                                              {"name":"plain text","count":1}])"));
  EXPECT_EQ(j["complete"], true);
  EXPECT_EQ(j["ending"], "");
  EXPECT_EQ(j["frames"][0]["interlaced"], true);
  EXPECT_EQ(j["frames"][1]["interlaced"], false);
  EXPECT_EQ(j["warnings"], Json::array());

  const Result text = Tool({"info", gif});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("logical screen  10000 x 7000 declared; the frames cover 104 x 204\n"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("background      index 3\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("aspect          49 "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\"made by hand\""), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("extensions      XMP DataXMP, NETSCAPE2.0, plain text\n"), std::string::npos) << text.out;
  // frame, left, top, width, height, the file's delay, the delay as played (raised to
  // the 50 ms minimum), disposal, transparent index, interlaced, table.
  EXPECT_EQ(TableRow(text.out, 1),
            (std::vector<std::string>{"1", "100", "200", "4", "4", "100", "100", "none", "-", "yes", "global"}));
  EXPECT_EQ(TableRow(text.out, 2),
            (std::vector<std::string>{"2", "0", "0", "2", "2", "30", "50", "keep", "-", "no", "global"}));
}

TEST(AnigifInfo, ColourTablesAreACountAndASummaryTheirEntriesOnlyWithColors) {
  TempDir dir{"anigif-tool"};
  GifBuilder b;
  b.header("GIF89a", 2, 2, 2, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF});
  for (int k = 0; k < 300; ++k) b.solid(0, 0, 2, 2, 1, 1);  // a local table of 2 entries each
  const std::string gif = dir.write("tables.gif", b.trailer().bytes);

  const Result plain = Tool({"info", gif});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find("colour tables   301: global of 4 entries; 300 local of 2 entries\n"), std::string::npos);
  EXPECT_EQ(plain.out.find('#'), std::string::npos) << "entries listed without --colors";
  const Result colors = Tool({"info", gif, "--colors"});
  EXPECT_NE(colors.out.find("colour table global, 4 entries\n"), std::string::npos) << colors.out;
  EXPECT_NE(colors.out.find("  0 #000000    1 #ff0000    2 #00ff00    3 #0000ff\n"), std::string::npos);
  EXPECT_NE(colors.out.find("colour table local 300, 2 entries\n"), std::string::npos);

  const Json j = Json::parse(Tool({"info", gif, "--json"}).out);
  EXPECT_EQ(j["color_table_count"], 301);
  EXPECT_FALSE(j["color_tables"][0].contains("colors"));
  const Json withColors = Json::parse(Tool({"info", gif, "--json", "--colors"}).out);
  EXPECT_EQ(withColors["color_tables"][0]["colors"], Json::parse(R"(["#000000","#ff0000","#00ff00","#0000ff"])"));
}

// Several files: a heading and a table each in text, an array in JSON where a file that
// does not load has its reason; the status says one failed.
TEST(AnigifInfo, SeveralFilesEachInTurn) {
  TempDir dir{"anigif-tool"};
  const std::string a = dir.write("a.gif", TwoFrames()), b = dir.write("b.gif", HeaderFacts());
  const std::string missing = dir / "missing.gif";
  const Result text = Tool({"info", a, b});
  ASSERT_EQ(text.status, 0) << text.err;
  const size_t first = text.out.find(a + "\n"), second = text.out.find("\n" + b + "\n");
  EXPECT_EQ(first, 0u) << text.out;
  ASSERT_NE(second, std::string::npos) << text.out;
  EXPECT_EQ(TableRow(text.out.substr(second), 1)[1], "100");  // b's own frames under b's heading

  const Result json = Tool({"info", "--json", a, missing, b});
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.err, "anigif: " + missing + ": no such file\n");
  const Json j = Json::parse(json.out);
  ASSERT_TRUE(j.is_array());
  ASSERT_EQ(j.size(), 3u);
  EXPECT_EQ(j[0]["frame_count"], 2);
  EXPECT_EQ(j[1], Json::parse(R"({"file":")" + missing + R"(","error":"no such file"})"));
  EXPECT_EQ(j[2]["declared_width"], 10000);
}

// ---- warnings ------------------------------------------------------------------------

// Damage that leaves something to show: a warning on stderr and status 0; under --strict
// the same line without "warning:", status 1, and nothing written by frames.
TEST(AnigifWarnings, DamageIsToldAndStrictMakesItFail) {
  TempDir dir{"anigif-tool"};
  const auto frame1 = GifBuilder().header("GIF89a", 2, 2, 1, {0x000000, 0xFF0000}).gce(1, 5).solid(0, 0, 2, 2, 1);
  std::vector<uint8_t> cutInside2 = TwoFrames();
  cutInside2.resize(cutInside2.size() - 3);  // trailer, terminator and a byte of frame 2's data gone
  auto background = GifBuilder().header("GIF89a", 2, 2, 1).solid(0, 0, 2, 2, 1).trailer().bytes;
  background[11] = 5;
  struct Case {
    const char* what;
    std::vector<uint8_t> gif;
    std::string warning;
    bool parse;  // info sees it too; otherwise only decoding finds it
  } cases[] = {
      {"cut after frame 1", GifBuilder(frame1).bytes, "the data ends early, after frame 1", true},
      {"cut inside frame 2", cutInside2, "the data ends early, after frame 1", true},
      {"an unknown block", GifBuilder(frame1).raw({0x42, 1, 2, 3}).bytes, "a byte that starts no block, after frame 1",
       true},
      {"transparent index", GifBuilder().header("GIF89a", 2, 2, 2).gce(0, 0, 9).solid(0, 0, 2, 2, 1).trailer().bytes,
       "frame 1: transparent index 9 is beyond its colour table (4 entries)", true},
      {"background index", background, "background index 5 is beyond the global colour table (2 entries)", true},
      {"pixel indices", GifBuilder().header("GIF89a", 2, 1, 1, {0x000000, 0xFF0000}).image(0, 0, 2, 1, {1, 3}).trailer().bytes,
       "frame 1: pixels with an index beyond the colour table (drawn black)", false},
      {"undecodable frame", GifBuilder(frame1).imageCodes(0, 0, 2, 2, {256, 300, 257}).trailer().bytes,
       "frame 2 cannot be decoded and is left out", false},
      {"rows missing", GifBuilder(frame1).imageCodes(0, 0, 2, 4, {256, 1, 0, 257}).trailer().bytes,
       "frame 2: its image data breaks off after 1 of 4 rows", false},
  };
  for (const auto& c : cases) {
    const std::string gif = dir.write("damaged.gif", c.gif), out = dir / "out";
    for (const bool strict : {false, true}) {
      std::vector<std::string> frames{"frames", gif, out}, info{"info", gif};
      if (strict) frames.push_back("--strict"), info.push_back("--strict");
      const std::string line = "anigif: " + gif + ": " + (strict ? "" : "warning: ") + c.warning + "\n";
      const Result f = Tool(frames);
      EXPECT_EQ(f.status, strict ? 1 : 0) << c.what;
      EXPECT_EQ(f.err, line) << c.what;
      EXPECT_EQ(fs::exists(FramePng(dir, 1)), !strict) << c.what;
      const Result i = Tool(info);
      EXPECT_EQ(i.status, strict && c.parse ? 1 : 0) << c.what;
      EXPECT_EQ(i.err, c.parse ? line : "") << c.what;
      EXPECT_NE(i.out.find("frames"), std::string::npos) << c.what << ": info prints what it found all the same";
      if (c.warning.find("drawn black") != std::string::npos && !strict) {
        const auto png = test_support::ReadPng(FramePng(dir, 1));
        ASSERT_EQ(png.width, 2);
        EXPECT_EQ(std::vector<uint8_t>(png.pixels.begin(), png.pixels.end()),
                  (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 0, 255}));
      }
      fs::remove_all(out);
    }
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

// Ten frames, frame k one pixel of colour k at x = k - 1, kept: frame k shows bars 1 to
// k, what the frames before it left whether they were written or not.
std::vector<uint8_t> Bars() {
  std::vector<uint32_t> colors(16);
  for (uint32_t k = 0; k < 16; ++k) colors[k] = k * 0x100010u;
  GifBuilder b;
  b.header("GIF89a", 10, 1, 4, colors);
  for (int k = 1; k <= 10; ++k) b.gce(1).solid(k - 1, 0, 1, 1, uint8_t(k));
  return b.trailer().bytes;
}

// The colour indices of a Bars() frame as written, from its PNG.
std::vector<int> BarIndices(const std::string& png) {
  const auto p = test_support::ReadPng(png);
  std::vector<int> v;
  for (int x = 0; x < p.width; ++x) {
    const uint8_t* q = &p.pixels[size_t(x) * 4];
    v.push_back(q[3] == 0 ? 0 : q[0] / 0x10);
  }
  return v;
}

TEST(AnigifFrames, ARangeWritesOnlyItsFramesEachAsShownAtItsMoment) {
  TempDir dir{"anigif-tool"};
  const std::string gif = dir.write("bars.gif", Bars());
  struct Case { std::string list; std::vector<int> written; } cases[] = {
      {"2-4,9", {2, 3, 4, 9}}, {"8-", {8, 9, 10}}, {"5", {5}}, {"3,3,1-2", {1, 2, 3}}};
  for (const auto& c : cases) {
    fs::remove_all(dir / "out");
    const Result r = Tool({"frames", "--frames", c.list, gif, dir / "out"});
    ASSERT_EQ(r.status, 0) << c.list << ": " << r.err;
    std::vector<int> written;
    for (int k = 1; k <= 10; ++k)
      if (fs::exists(FramePng(dir, k))) written.push_back(k);
    EXPECT_EQ(written, c.written) << c.list;
    // Frame k shows bars 1 .. k, whichever frames before it were written.
    for (int k : written) {
      std::vector<int> want(10, 0);
      for (int x = 0; x < k; ++x) want[size_t(x)] = x + 1;
      EXPECT_EQ(BarIndices(FramePng(dir, k)), want) << c.list << ", frame " << k;
    }
  }
  const Result beyond = Tool({"frames", "--frames", "9-12", gif, dir / "none"});
  EXPECT_EQ(beyond.status, 1);
  EXPECT_EQ(beyond.err, "anigif: " + gif + ": has 10 frames, no frame 12\n");
  EXPECT_FALSE(fs::exists(dir / "none"));
}

TEST(AnigifFrame, OneFrameToAFileOrToStandardOutput) {
  TempDir dir{"anigif-tool"};
  const std::string gif = dir.write("bars.gif", Bars());
  const Result file = Tool({"frame", gif, "7", dir / "seven.png"});
  ASSERT_EQ(file.status, 0) << file.err;
  EXPECT_EQ(BarIndices(dir / "seven.png"), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 0, 0, 0}));
  const Result piped = Tool({"frame", gif, "7", "-"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, ReadText(dir / "seven.png"));
  // The player's options as frames takes them: mirrored left to right.
  ASSERT_EQ(Tool({"frame", gif, "2", dir / "two.png", "--mirror", "1"}).status, 0);
  EXPECT_EQ(BarIndices(dir / "two.png"), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 2, 1}));

  const Result beyond = Tool({"frame", gif, "11", dir / "eleven.png"});
  EXPECT_EQ(beyond.status, 1);
  EXPECT_EQ(beyond.err, "anigif: " + gif + ": has 10 frames, no frame 11\n");
  EXPECT_FALSE(fs::exists(dir / "eleven.png"));
}

// A frame that cannot be decoded is left out, as the player leaves it out; the others
// keep their numbers in the file (those info lists), drawn by the frames library or, laid
// out, by the control.
TEST(AnigifFrames, FramesKeepTheirNumbersInTheFileWhateverIsLeftOut) {
  TempDir dir{"anigif-tool"};
  const std::string gif = dir.write(
      "hole.gif", GifBuilder()
                      .header("GIF89a", 2, 1, 2, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF})
                      .gce(1)
                      .image(0, 0, 2, 1, {1, 1})
                      .gce(1)
                      .imageCodes(0, 0, 2, 1, {256, 300, 257})  // an undefined code at once: no row
                      .gce(1)
                      .image(0, 0, 2, 1, {2, 3})
                      .trailer()
                      .bytes);
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"--mirror", "1"}}) {
    fs::remove_all(dir / "out");
    std::vector<std::string> args{"frames", gif, dir / "out"};
    args.insert(args.end(), options.begin(), options.end());
    const Result r = Tool(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "anigif: " + gif + ": warning: frame 2 cannot be decoded and is left out\n");
    EXPECT_TRUE(fs::exists(FramePng(dir, 1)));
    EXPECT_FALSE(fs::exists(FramePng(dir, 2)));
    EXPECT_EQ(Row(test_support::ReadPng(FramePng(dir, 3)), 0), options.empty() ? "GB" : "BG");
  }
}

// Several files each into a folder of its own name, made unique; standard input as "stdin".
TEST(AnigifFrames, SeveralFilesEachIntoItsOwnFolder) {
  TempDir dir{"anigif-tool"};
  fs::create_directory(dir / "other");
  const std::string a = dir.write("a.gif", TwoFrames()), b = dir.write("b.gif", Bars());
  const std::string a2 = dir.write("other/a.gif", Bars()), missing = dir / "missing.gif";
  const Result r = Tool({"frames", "--frames", "2", a, b, a2, missing, "-", dir / "out"}, {}, Io{Bars()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "anigif: " + missing + ": no such file\n");
  std::vector<std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(dir / "out"))
    if (e.is_regular_file()) written.push_back(fs::relative(e.path(), dir / "out").string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"a-2/frame-0002.png", "a/frame-0002.png", "b/frame-0002.png",
                                               "stdin/frame-0002.png"}));
  EXPECT_EQ(BarIndices(dir / "out/stdin/frame-0002.png"), BarIndices(dir / "out/b/frame-0002.png"));
}

// ---- standard input and output -------------------------------------------------------

TEST(AnigifStreams, AGifThroughAPipeReadsAsTheSameFile) {
  TempDir dir{"anigif-tool"};
  const std::string gif = dir.write("two.gif", TwoFrames());
  Json file = Json::parse(Tool({"info", gif, "--json"}).out);
  for (const std::string name : {"-", "/dev/stdin"}) {
    const Result r = Tool({"info", name, "--json"}, {}, Io{TwoFrames()});
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    Json piped = Json::parse(r.out);
    EXPECT_EQ(piped["file"], name);
    piped.erase("file");
    file.erase("file");
    EXPECT_EQ(piped, file) << name;
  }
  const Result text = Tool({"info", "-"}, {}, Io{TwoFrames()});
  EXPECT_EQ(text.out.rfind("standard input\n", 0), 0u) << text.out;

  // export and frames take it too; export writes its GIF to standard output.
  const Result exported = Tool({"export", "-", "2", "-"}, {}, Io{TwoFrames()});
  ASSERT_EQ(exported.status, 0) << exported.err;
  ASSERT_EQ(Tool({"export", gif, "2", dir / "two-2.gif"}).status, 0);
  EXPECT_EQ(exported.out, ReadText(dir / "two-2.gif"));
  EXPECT_EQ(Tool({"frames", "-", dir / "out"}, {}, Io{TwoFrames()}).status, 0);
  EXPECT_TRUE(fs::exists(FramePng(dir, 2)));

  // A pipe that brings no GIF: the same words as a file, read no further than needed.
  std::vector<uint8_t> text1M(1 << 20, 'x');
  struct Case { std::vector<uint8_t> in; std::string want; } cases[] = {
      {{}, "standard input: empty, not a GIF"},
      {text1M, "standard input: not a GIF: it does not start with GIF87a or GIF89a"},
      {GifBuilder().header("GIF89a", 4, 2, 2).trailer().bytes, "standard input: damaged GIF: no frame could be decoded"},
  };
  for (const auto& c : cases) {
    const Result r = Tool({"info", "-"}, {}, Io{c.in});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "anigif: " + c.want + "\n");
  }
}

// A terminal brings no GIF and takes no picture: said at once, nothing read or written.
TEST(AnigifStreams, ATerminalIsRefused) {
  TempDir dir{"anigif-tool"};
  const std::string gif = dir.write("two.gif", TwoFrames());
  const Result in = Tool({"info", "-"}, {}, Io{{}, true});
  EXPECT_EQ(in.status, 1);
  EXPECT_EQ(in.err, "anigif: standard input: is a terminal, not a GIF (pipe one in, or name a file)\n");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"frame", gif, "1", "-"},
                                              std::vector<std::string>{"export", gif, "1", "-"}}) {
    const Result out = Tool(args, {}, Io{{}, true});
    EXPECT_EQ(out.status, 2) << args[0];
    EXPECT_EQ(out.err.rfind("anigif: standard output is a terminal", 0), 0u) << out.err;
  }
}

// ---- export --------------------------------------------------------------------------

// A run ended in the middle of a file leaves no PNG under its final name that is not
// whole. The file-size limit ends it there (SIGXFSZ) as surely as an interrupt at the
// wrong moment: frame 1 is one colour and small, frame 2 noise far over the limit.
TEST(AnigifFrames, ARunEndedMidFileLeavesNoPartialPng) {
  TempDir dir{"anigif-tool"};
  constexpr int kSide = 800;
  std::vector<uint8_t> noise(size_t(kSide) * kSide);
  uint32_t seed = 24;
  for (auto& v : noise) v = uint8_t((seed = seed * 1664525u + 1013904223u) >> 30);
  const auto gif = GifBuilder()
                       .header("GIF89a", kSide, kSide, 2, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF})
                       .gce(1)
                       .solid(0, 0, kSide, kSide, 1)
                       .gce(1)
                       .image(0, 0, kSide, kSide, noise)
                       .trailer()
                       .bytes;
  const std::string file = dir.write("noise.gif", gif);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit limited = saved;
  limited.rlim_cur = 64 << 10;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);  // inherited by the tool
  const Result r = Tool({"frames", file, dir / "out"});
  setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_EQ(r.status, 128 + SIGXFSZ) << r.err;
  std::vector<std::string> pngs;
  for (const auto& e : fs::directory_iterator(dir / "out"))
    if (e.path().extension() == ".png" && e.path().filename().string()[0] != '.')
      pngs.push_back(e.path().filename().string());
  EXPECT_EQ(pngs, std::vector<std::string>{"frame-0001.png"});
  EXPECT_TRUE(test_support::ReadPng(FramePng(dir, 1)).ok());
}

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
// (with warnings for what is damaged) or says in one line why not, and ends in no other way.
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
      // Damage the frames survive is told, and nothing else.
      std::istringstream lines(r.err);
      for (std::string line; std::getline(lines, line);)
        EXPECT_EQ(line.rfind("anigif: " + f.string() + ": warning: ", 0), 0u) << line;
    } else {
      ++failed;
      EXPECT_EQ(r.err.rfind("anigif: " + f.string() + ": ", 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_FALSE(fs::exists(dir / "out")) << f;
    }
  }
  EXPECT_LT(failed, int(files.size()) / 2);
}

TEST(AnigifErrors, WrongUsageGivesStatus2WithOneLineAndWhereTheHelpIs) {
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
      {"frames", "--frames", "0", good, out},
      {"frames", "--frames", "5-2", good, out},
      {"frames", "--frames", "3,,4", good, out},
      {"frames", "--frames", "a", good, out},
      {"frames", good, "-"},
      {"frame", good, "0", dir / "o.png"},
      {"frame", good, "1"},
      {"info", "-", "-"},
      // The name says another format than the one written.
      {"export", good, "1", dir / "o.png"},
      {"export", good, "1", dir / "o"},
      {"frame", good, "1", dir / "o.gif"},
  };
  for (const auto& args : cases) {
    const Result r = Tool(args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
    // One line, then the help of the subcommand given, named as it is typed.
    const std::string help = args.empty() || args[0] == "frobnicate" ? "anigif" : "anigif " + args[0];
    const size_t firstEnd = r.err.find('\n');
    EXPECT_EQ(r.err.rfind("anigif: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.substr(firstEnd + 1), "Try '" + help + " --help'.\n") << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(out));
  for (const char* name : {"o.png", "o", "o.gif"}) EXPECT_FALSE(fs::exists(dir / name)) << name;
  // Either case of the extension is the format's.
  EXPECT_EQ(Tool({"export", good, "1", dir / "O.GIF"}).status, 0);
  EXPECT_EQ(Tool({"frame", good, "1", dir / "O.PNG"}).status, 0);
}

TEST(AnigifErrors, HelpOnEverySubcommandAndTheVersion) {
  const std::vector<std::vector<std::string>> cases = {
      {"--help"}, {"info", "--help"}, {"frames", "--help"}, {"frame", "--help"}, {"export", "--help"}, {"play", "--help"}};
  for (const auto& args : cases) {
    const Result r = Tool(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(args.size() == 2 ? "Usage: anigif " + args[0] + " [OPTIONS]" : "Usage: anigif [OPTIONS]"),
              std::string::npos)
        << r.out;
    // info decodes the first frame, as the manual page and the README say.
    if (args[0] == "info") EXPECT_NE(r.out.find("decoding only the first frame"), std::string::npos) << r.out;
    // Examples under the top-level help only.
    EXPECT_EQ(r.out.find("Examples:\n  anigif info ") != std::string::npos, args.size() == 1) << r.out;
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

// A download that loaded is kept as the address's copy: when the server then breaks off
// mid-body, the address still gives the same GIF, from the copy.
TEST(AnigifRemote, TheLastGoodCopyStandsInWhenTheNetworkFails) {
  TempDir dir{"anigif-tool"};
  test_support::LoopbackServer server;
  const std::vector<uint8_t> gif = TwoFrames();
  std::atomic<bool> cut{false};
  server.http.Get("/two.gif", [&](const httplib::Request&, httplib::Response& res) {
    if (!cut) {
      res.set_content(reinterpret_cast<const char*>(gif.data()), gif.size(), "image/gif");
      return;
    }
    res.set_content_provider(gif.size(), "image/gif", [&](size_t offset, size_t, httplib::DataSink& sink) {
      return offset == 0 && sink.write(reinterpret_cast<const char*>(gif.data()), gif.size() / 2);
    });
  });
  server.start();
  const std::vector<std::string> env{"XDG_CACHE_HOME=" + (dir / "cache").string()};
  const Result online = Tool({"info", server.url("/two.gif"), "--json"}, env);
  ASSERT_EQ(online.status, 0) << online.err;
  cut = true;
  const Result offline = Tool({"info", server.url("/two.gif"), "--json"}, env);
  ASSERT_EQ(offline.status, 0) << offline.err;
  EXPECT_EQ(Json::parse(offline.out), Json::parse(online.out));
}

}  // namespace
