// The saver's options, its configuration file, and which of them wins.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "app/config.h"
#include "app/options.h"
#include "support/temp_dir.h"

namespace {

using umbrex::CommandLine;
using Action = umbrex::CommandLine::Action;

// Flattens Settings into one string so a whole case is a single comparison: each GIF and folder is
// followed by ";", " shuffle" appears only when set, any scale but Stretch prints as " fit", and
// the scaling name is added only when it is not Auto, so the defaults read "gifs= folders=
// every=60 fit".
std::string Describe(const umbrex::Settings& s) {
  std::string d = "gifs=";
  for (const auto& g : s.gifs) d += g + ";";
  d += " folders=";
  for (const auto& f : s.folders) d += f + ";";
  d += " every=" + std::to_string(s.changeEverySeconds) + (s.shuffle ? " shuffle" : "") +
       (s.scale == umbrex::Scale::Stretch ? " stretch" : " fit");
  // Leaving Auto out keeps most expected strings free of a scaling word, which is also why
  // "--scaling sharp --scaling=auto" expects plain "fit": the later value replaces the earlier
  // one.
  if (s.scaling != umbrex::Scaling::Auto) d += std::string(" ") + umbrex::ScalingName(s.scaling);
  return d;
}

// Every case must parse to Action::Run. Later switches replace earlier ones ("--stretch --fit"
// ends as fit), and what daemons pass (-root, --window-id with its value, Windows' /s, /p, /c with
// or without ":n", in either case) is accepted without touching the settings.
TEST(CommandLine, TakesTheOptionsInEitherSpellingAndTheDaemonsArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{}, "gifs= folders= every=60 fit"},
      {{"--gif", "a.gif", "-gif", "http://h/b.gif", "--gif=c d.gif"}, "gifs=a.gif;http://h/b.gif;c d.gif; folders= every=60 fit"},
      {{"--folder", "/g", "--change-every", "2", "--shuffle", "--stretch"}, "gifs= folders=/g; every=2 shuffle stretch"},
      {{"-folder=/g", "-change-every=86400", "--stretch", "--fit"}, "gifs= folders=/g; every=86400 fit"},
      // What daemons add: XScreenSaver's --root and preview window, Windows' switches.
      {{"-root", "--root", "--window-id", "0x1a00007", "--folder", "/g"}, "gifs= folders=/g; every=60 fit"},
      {{"/s"}, "gifs= folders= every=60 fit"},
      {{"/p", "1234", "/c:5678", "/C", "/S", "/p:99"}, "gifs= folders= every=60 fit"},
      {{"--gif", "-odd.gif"}, "gifs=-odd.gif; folders= every=60 fit"},
      {{"--scaling", "sharp"}, "gifs= folders= every=60 fit sharp"},
      {{"-scaling=Smooth", "--stretch"}, "gifs= folders= every=60 stretch smooth"},
      {{"--scaling", "sharp", "--scaling=auto"}, "gifs= folders= every=60 fit"},
      // A drive letter is no scheme; "HTTPS" is https.
      {{"--gif", "C://gifs/a.gif", "--gif", "HTTPS://h/a.gif"}, "gifs=C://gifs/a.gif;HTTPS://h/a.gif; folders= every=60 fit"},
      {{"--change-every", "1"}, "gifs= folders= every=1 fit"},  // the shortest interval
  };
  for (const auto& c : cases) {
    // The arguments go into the trace, so a failing case in the loop can be told from the others.
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine line = umbrex::ParseCommandLine(c.args);
    // The parser's error is printed only on failure, to show why an argument list meant to run was
    // refused.
    EXPECT_EQ(line.action, Action::Run) << line.error;
    EXPECT_EQ(Describe(line.settings), c.want);
  }
  // The window id comes back as the exact text given, hex prefix and all.
  EXPECT_EQ(umbrex::ParseCommandLine({"--window-id", "0x1a00007"}).windowId, "0x1a00007");
  EXPECT_EQ(umbrex::ParseCommandLine({"--display-backend=wayland"}).displayBackend, "wayland");
}

// Each case must give Action::Error and exactly this one-line message. A quoted value passes
// through the terminal filter, which is why the escape byte in "--bad\x1b[2J" shows as "?".
TEST(CommandLine, AnUnknownOptionOrABadValueIsOneLineNamingIt) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--colour", "red"}, "unknown option \"--colour\""},
      {{"-x"}, "unknown option \"-x\""},
      {{"--gif"}, "--gif needs a value"},
      {{"--gif", ""}, "--gif needs a file or an address"},
      {{"--folder="}, "--folder needs a folder"},
      {{"--change-every", "0"}, "--change-every takes whole seconds from 1 to 86400, not \"0\""},
      {{"-change-every", "1.5"}, "-change-every takes whole seconds from 1 to 86400, not \"1.5\""},
      {{"--change-every=86401"}, "--change-every takes whole seconds from 1 to 86400, not \"86401\""},
      {{"--change-every", "9999999999"}, "--change-every takes whole seconds from 1 to 86400, not \"9999999999\""},
      {{"--shuffle=yes"}, "--shuffle takes no value"},
      {{"movie.gif"}, "unexpected argument \"movie.gif\" (options start with -)"},
      {{"/x"}, "unexpected argument \"/x\" (options start with -)"},
      {{"--gif", "a.gif", "--bad\x1b[2J"}, "unknown option \"--bad?[2J\""},
      {{"--window-id"}, "--window-id needs a value"},
      {{"--scaling", "blurry"}, "--scaling takes sharp, smooth or auto, not \"blurry\""},
      {{"--scaling"}, "--scaling needs a value"},
      {{"--gif", "ftp://h/a.gif"},
       "--gif takes a file or an http:// or https:// address; ftp:// addresses are not supported: \"ftp://h/a.gif\""},
      {{"--gif=file:///pics/a.gif"},
       "--gif takes a file or an http:// or https:// address; file:// addresses are not supported: \"file:///pics/a.gif\""},
      {{"--folder", "https://h/gifs/"},
       "--folder takes a folder on this computer; https:// addresses are not supported: \"https://h/gifs/\""},
      {{"--display-backend", "sdl"}, "--display-backend takes wayland or x11, not \"sdl\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine line = umbrex::ParseCommandLine(c.args);
    EXPECT_EQ(line.action, Action::Error);
    EXPECT_EQ(line.error, c.error);
  }
  // Parsing stops at the first problem: "--nope" is named and the bad "x" after it is never
  // checked.
  EXPECT_EQ(umbrex::ParseCommandLine({"--nope", "--change-every", "x"}).error, "unknown option \"--nope\"")
      << "the first problem is the one named";
}

// Help is found anywhere in the arguments, even after an unknown option. Version is not treated
// the same way: "--version --bogus" is an Error.
TEST(CommandLine, HelpAndVersionWinOverEverythingElse) {
  EXPECT_EQ(umbrex::ParseCommandLine({"--help"}).action, Action::Help);
  EXPECT_EQ(umbrex::ParseCommandLine({"--folder", "/g", "-h"}).action, Action::Help);
  EXPECT_EQ(umbrex::ParseCommandLine({"--bogus", "-help"}).action, Action::Help);
  EXPECT_EQ(umbrex::ParseCommandLine({"--version"}).action, Action::Version);
  EXPECT_EQ(umbrex::ParseCommandLine({"--version", "--bogus"}).action, Action::Error);
  const std::string usage = umbrex::Usage("umbrex");
  // rfind with position 0 can only match at the start, so this checks that the usage text begins
  // with that line.
  EXPECT_EQ(usage.rfind("Usage: umbrex [OPTION]...\n", 0), 0u);
  for (const char* option : {"--gif FILE|URL", "--folder DIR", "--change-every SECS", "--shuffle", "--fit", "--stretch",
                             "umbrex.conf"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  // Walks the usage one line at a time and holds every line to 80 characters. The text must end in
  // '\n': for a last line without one, find returns npos and end - start is far above 80.
  size_t start = 0;
  while (start < usage.size()) {
    const size_t end = usage.find('\n', start);
    EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
    start = end + 1;
  }
}

// Only the last component is kept, split at either '/' or '\\' whatever the platform; an empty or
// null name falls back to "umbrex".
TEST(CommandLine, TheProgramIsNamedAsItWasStarted) {
  EXPECT_EQ(umbrex::ProgramName("/usr/libexec/xscreensaver/umbrex"), "umbrex");
  EXPECT_EQ(umbrex::ProgramName("./Umbrex.scr"), "Umbrex.scr");
  EXPECT_EQ(umbrex::ProgramName("C:\\Savers\\Umbrex.scr"), "Umbrex.scr");
  EXPECT_EQ(umbrex::ProgramName(""), "umbrex");
  EXPECT_EQ(umbrex::ProgramName(nullptr), "umbrex");
}

// One fixture shows every kind of line: good ones of each key, comments, blank lines,
// spacing, quotes, a home-relative path, Windows line ends, and bad lines by number.
TEST(ConfigFile, GoodLinesAreTakenAndEachBadLineIsNamedByItsNumber) {
  // The numbers in the trailing comments are the line numbers that problems report. The byte-order
  // mark does not add a line, and CRLF and LF ends are mixed on purpose.
  const std::string text =
      "\xEF\xBB\xBF# my saver\r\n"            // 1  a byte-order mark and a comment
      "gif = /pics/a.gif\r\n"                 // 2
      "  GIF=https://example.org/b.gif  \n"   // 3  any case, no spaces, trailing spaces
      "\n"                                    // 4
      "folder = \"~/My GIFs \"\n"             // 5  quoted, home-relative
      "change-every = 15\n"                   // 6
      "change-every = soon\n"                 // 7  bad: the earlier 15 stays
      "shuffle = yes\n"                       // 8
      "stretch\n"                             // 9  a switch alone
      "colour = red\n"                        // 10 bad
      "just some words\n"                     // 11 bad
      "fit = maybe\n"                         // 12 bad
      "   # indented comment\n"               // 13
      "= 3\n"                                 // 14 bad
      "gif =\n"                               // 15 bad
      "folder\n";                             // 16 bad
  const umbrex::ConfigFile file = umbrex::ParseConfig(text, "/home/u");
  EXPECT_EQ(Describe(file.settings),
            "gifs=/pics/a.gif;https://example.org/b.gif; folders=/home/u/My GIFs ; every=15 shuffle stretch");
  // Keying by line number makes the check independent of the order in which problems are reported.
  std::map<int, std::string> problems;
  for (const auto& p : file.problems) problems[p.line] = p.message;
  EXPECT_EQ(problems, (std::map<int, std::string>{
                          {7, "change-every takes whole seconds from 1 to 86400, not \"soon\""},
                          {10, "unknown setting \"colour\""},
                          {11, "not a setting (key = value): \"just some words\""},
                          {12, "fit takes yes or no, not \"maybe\""},
                          {14, "a value without a key"},
                          {15, "gif needs a file or an address"},
                          {16, "folder needs a value: folder = ..."},
                      }));
  EXPECT_TRUE(file.given.sources && file.given.changeEvery && file.given.shuffle && file.given.scale);
}

// A comment may end a line after a space or a tab, but a path keeps its " #" unless it
// is quoted, and a '#' stuck to a value is part of it.
TEST(ConfigFile, ACommentAfterAValueIsLeftOutButAPathKeepsItsHashes) {
  // A case fills either want or problem; an empty problem means the line must parse cleanly.
  struct Case {
    std::string line;
    std::string want;     // the settings, or
    std::string problem;  // the line's problem
  } cases[] = {
      {"change-every = 2 # two seconds", "gifs= folders= every=2 fit", ""},
      {"shuffle = yes\t#on", "gifs= folders= every=60 shuffle fit", ""},
      {"stretch   # the whole screen", "gifs= folders= every=60 stretch", ""},
      {"gif = /pics/a #1.gif", "gifs=/pics/a #1.gif; folders= every=60 fit", ""},
      {"gif = /pics/b#2.gif", "gifs=/pics/b#2.gif; folders= every=60 fit", ""},
      {"folder = \"~/My #GIFs\"  # quoted, then a comment", "gifs= folders=/home/u/My #GIFs; every=60 fit", ""},
      {"folder = \"~/a\"#b", "gifs= folders=\"~/a\"#b; every=60 fit", ""},
      {"change-every = 5#x", "", "change-every takes whole seconds from 1 to 86400, not \"5#x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Each line is parsed alone, with a newline added and "/home/u" as home.
    const umbrex::ConfigFile file = umbrex::ParseConfig(c.line + "\n", "/home/u");
    if (c.problem.empty()) {
      // The streamed message is evaluated only when the expectation fails, that is when problems
      // is non-empty, so front() is never called on an empty vector.
      EXPECT_TRUE(file.problems.empty()) << file.problems.front().message;
      EXPECT_EQ(Describe(file.settings), c.want);
    } else {
      ASSERT_EQ(file.problems.size(), 1u);
      EXPECT_EQ(file.problems[0].message, c.problem);
    }
  }
}

// Each of the 1000 lines starts with one byte, cycling through all 256 values ('\n', '\0' and '#'
// included), so line boundaries shift. The good line at the end must still not change the fact
// that the report is capped.
TEST(ConfigFile, AFileOfJunkIsReportedInFewLinesAndNeverStopsTheSaver) {
  std::string junk;
  for (int i = 0; i < 1000; ++i) junk += std::string(1, char(i % 256)) + "\x01\x7f??\n";
  // The explicit length 15 (two NULs plus the 13 characters of "gif = /x.gif\n") is required,
  // because the literal's NULs would end a plain C string.
  junk += std::string("\0\0gif = /x.gif\n", 15);
  const umbrex::ConfigFile file = umbrex::ParseConfig(junk, "");
  EXPECT_EQ(file.problems.size(), umbrex::kMaxConfigProblems + 1);
  EXPECT_EQ(file.problems.back().line, 0);
  EXPECT_NE(file.problems.back().message.find("more bad lines"), std::string::npos);
  // Bytes are compared as unsigned, so UTF-8 lead and continuation bytes pass while control bytes
  // do not.
  for (const auto& p : file.problems)
    for (char c : p.message) EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "printable: " << p.line;
}

// Merge takes each setting from the command line when it is given there and from the file
// otherwise.
TEST(ConfigFile, TheCommandLineWinsSettingBySetting) {
  const umbrex::ConfigFile file =
      umbrex::ParseConfig("folder = /file-folder\ngif = /file.gif\nchange-every = 5\nshuffle = yes\nstretch = yes\n"
                          "scaling = smooth\n", "");
  EXPECT_EQ(Describe(umbrex::Merge(umbrex::ParseCommandLine({}), file.settings)),
            "gifs=/file.gif; folders=/file-folder; every=5 shuffle stretch smooth");
  EXPECT_EQ(Describe(umbrex::Merge(umbrex::ParseCommandLine({"--scaling", "sharp"}), file.settings)),
            "gifs=/file.gif; folders=/file-folder; every=5 shuffle stretch sharp");
  // Naming GIFs on the command line replaces the file's GIFs and folders together.
  EXPECT_EQ(Describe(umbrex::Merge(umbrex::ParseCommandLine({"--gif", "/cli.gif", "--fit"}), file.settings)),
            "gifs=/cli.gif; folders= every=5 shuffle fit smooth");
  // A folder on the command line, like a GIF, clears the file's GIFs as well as its folders.
  EXPECT_EQ(Describe(umbrex::Merge(umbrex::ParseCommandLine({"--folder", "/cli-folder"}), file.settings)),
            "gifs= folders=/cli-folder; every=5 shuffle stretch smooth");
  EXPECT_EQ(Describe(umbrex::Merge(umbrex::ParseCommandLine({"--change-every", "9"}), file.settings)),
            "gifs=/file.gif; folders=/file-folder; every=9 shuffle stretch smooth");
}

// Auto: sharp for small GIFs scaled up at least twice (pixel art), smooth for large ones
// (photos, clips) and for anything shrunk; sharp and smooth hold whatever the sizes.
TEST(Scaling, AutoIsSharpForSmallGifsScaledUpAtLeastTwice) {
  using umbrex::Scaling;
  struct Case {
    Scaling scaling;
    int32_t width, height;
    double drawnWidth, drawnHeight;
    bool sharp;
  } cases[] = {
      {Scaling::Auto, 16, 16, 1080, 1080, true},     // a sprite on a 1080p screen
      {Scaling::Auto, 256, 128, 1920, 960, true},    // the largest that counts as small
      {Scaling::Auto, 257, 128, 1920, 956, false},   // a little wider: smooth
      {Scaling::Auto, 600, 60, 1920, 192, false},    // a banner
      {Scaling::Auto, 480, 270, 1920, 1080, false},  // a clip scaled up four times
      {Scaling::Auto, 200, 100, 399, 199, false},    // less than twice
      {Scaling::Auto, 200, 100, 400, 200, true},
      {Scaling::Auto, 100, 100, 1920, 150, false},   // stretched flat: one way under twice
      {Scaling::Auto, 0, 0, 1920, 1080, false},      // nothing loaded
      {Scaling::Sharp, 1920, 1080, 636, 357, true},
      {Scaling::Smooth, 16, 16, 1080, 1080, false},
  };
  // Traced cases: 256x128 drawn 1920x960 is 7.5 times both ways and sharp. 200x100 drawn 399x199
  // is 1.995 times, under twice, so smooth. 100x100 drawn 1920x150 is only 1.5 times in height, so
  // smooth. A 0x0 size never counts as sharp.
  for (const Case& c : cases)
    EXPECT_EQ(umbrex::SharpScaling(c.scaling, c.width, c.height, c.drawnWidth, c.drawnHeight), c.sharp)
        << umbrex::ScalingName(c.scaling) << " " << c.width << "x" << c.height << " drawn " << c.drawnWidth << "x"
        << c.drawnHeight;
}

TEST(ConfigFile, ATildeIsTheHomeFolder) {
  struct Case {
    std::string home, value, want;
  } cases[] = {
      {"/home/u", "~", "/home/u"},
      {"/home/u/", "~/gifs", "/home/u/gifs"},
      {"/", "~", "/"},
      {"/", "~/gifs", "/gifs"},
      {"", "~/gifs", "~/gifs"},             // no home to put there
      {"/home/u", "~bob/gifs", "~bob/gifs"},  // another user's home is not looked up
  };
  // A tilde is expanded only when it stands alone or before '/'. Slashes are joined without
  // doubling: home "/" with "~/gifs" gives "/gifs", and home "/home/u/" gives "/home/u/gifs".
  for (const auto& c : cases) {
    const umbrex::ConfigFile file = umbrex::ParseConfig("folder = " + c.value + "\n", c.home);
    ASSERT_EQ(file.settings.folders.size(), 1u) << c.home << " " << c.value;
    EXPECT_EQ(file.settings.folders[0], c.want) << c.home << " " << c.value;
  }
}

// Whatever a message quotes reaches the user's terminal: nothing in it may act on the
// terminal, and a long value is cut to a line.
TEST(Messages, QuotedTextCannotDriveTheTerminalAndIsCutToALine) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"plain /p\xC3\xA4th \xE2\x82\xAC.gif", "plain /p\xC3\xA4th \xE2\x82\xAC.gif"},  // UTF-8 kept
      {"a\x1b[2Jb\x7f\tc", "a?[2Jb??c"},                                            // C0 and DEL
      {"x\xC2\x9B" "2Jy\xC2\x85z", "x?2Jy?z"},                                      // C1: CSI, NEL
      {"x\x9B" "2J\xC0\xAF\xE2\x82", "x?2J????"},                                  // no UTF-8
  };
  // One '?' replaces each C0 byte, DEL and tab. A UTF-8 encoded C1 character (two bytes) also
  // becomes a single '?'. Every byte that does not belong to valid UTF-8, including a truncated
  // sequence, becomes its own '?', so "\xC0\xAF\xE2\x82" turns into four.
  for (const auto& c : cases) EXPECT_EQ(umbrex::Printable(c.text), c.want) << testing::PrintToString(c.text);

  // A line of over 100000 bytes with no '=' gives exactly one problem. The quoted value is
  // shortened in the middle with "x...x", keeping its start and its end, and the two-byte "ä" at
  // the end survives whole.
  const std::string line = "start" + std::string(100000, 'x') + "\xC3\xA4nd";
  const umbrex::ConfigFile file = umbrex::ParseConfig(line, "");
  ASSERT_EQ(file.problems.size(), 1u);
  const std::string& message = file.problems[0].message;
  EXPECT_LE(message.size(), 200u);
  EXPECT_EQ(message.rfind("not a setting (key = value): \"startxx", 0), 0u) << message;
  EXPECT_NE(message.find("x...x"), std::string::npos) << message;
  EXPECT_EQ(message.substr(message.size() - 6), "x\xC3\xA4nd\"") << "a character is never cut in two";
}

TEST(ConfigFile, LivesUnderTheXdgConfigFolderElseTheHomeFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows saver keeps its file under %APPDATA% (app/win32/user_folders.cpp)";
#endif
  struct Case {
    std::map<std::string, std::string> env;
    std::string want;
  } cases[] = {
      {{{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}}, "/cfg/umbrex/umbrex.conf"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config/umbrex/umbrex.conf"},
      {{{"XDG_CONFIG_HOME", "relative/cfg"}, {"HOME", "/home/u"}}, "/home/u/.config/umbrex/umbrex.conf"},
      {{{"HOME", "not/absolute"}}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    // The lookup mirrors getenv: a name not in the case's map gives nullptr, not an empty string.
    const auto path = umbrex::ConfigPath([&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(path.string(), c.want);
  }
}

TEST(ConfigFile, AMissingFileIsNoProblemAndAnUnreadableOneIsOne) {
  test_support::TempDir dir;
  EXPECT_TRUE(umbrex::ReadConfig(dir / "none.conf", "").problems.empty());
  const auto folder = umbrex::ReadConfig(dir.path, "");
  ASSERT_EQ(folder.problems.size(), 1u);
  EXPECT_EQ(folder.problems[0].line, 0);
  // One byte past kMaxConfigBytes is enough to refuse the file without parsing it.
  dir.write("big.conf", std::vector<uint8_t>(umbrex::kMaxConfigBytes + 1, '#'));
  const auto big = umbrex::ReadConfig(dir / "big.conf", "");
  ASSERT_EQ(big.problems.size(), 1u);
  EXPECT_EQ(big.problems[0].message, "is larger than 1 MiB, not read");
  const std::string good = "change-every = 7\n";
  dir.write("good.conf", std::vector<uint8_t>(good.begin(), good.end()));
  EXPECT_EQ(umbrex::ReadConfig(dir / "good.conf", "").settings.changeEverySeconds, 7);
}

}  // namespace
