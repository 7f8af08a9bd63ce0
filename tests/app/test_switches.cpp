// The switches Windows starts the screen saver with.
#include <gtest/gtest.h>

#include "app/switches.h"

namespace {

using umbrex::ParseSwitches;
using Mode = umbrex::Switches::Mode;

// Switch letters match in any case and may start with / or -; the window number follows after a
// colon or as the next argument, and may be as large as a uint64_t. No argument means Configure,
// /l is read as Preview, and help wins over a later /s.
TEST(Switches, TakeTheSystemsForms) {
  struct Case {
    std::vector<std::string> args;
    Mode mode;
    uint64_t window;
  };
  const Case cases[] = {
      {{}, Mode::Configure, 0},  // a double-click
      {{"/s"}, Mode::Show, 0},
      {{"/S"}, Mode::Show, 0},
      {{"-s"}, Mode::Show, 0},
      {{"/c"}, Mode::Configure, 0},
      {{"/c:3147826"}, Mode::Configure, 3147826},
      {{"/C", "65862"}, Mode::Configure, 65862},
      {{"/p", "1246500"}, Mode::Preview, 1246500},
      {{"/p:1246500"}, Mode::Preview, 1246500},
      {{"/P", "18446744073709551615"}, Mode::Preview, UINT64_MAX},
      {{"/l", "42"}, Mode::Preview, 42},
      {{"/?"}, Mode::Help, 0},
      {{"--help"}, Mode::Help, 0},
      {{"-H"}, Mode::Help, 0},
      {{"--help", "/s"}, Mode::Help, 0},
      {{"--version"}, Mode::Version, 0},
      {{"/VERSION"}, Mode::Version, 0},
  };
  // When the mode is wrong, the parser's error text is printed with the arguments.
  for (const Case& c : cases) {
    const umbrex::Switches s = ParseSwitches(c.args);
    EXPECT_EQ(s.mode, c.mode) << testing::PrintToString(c.args) << ": " << s.error;
    EXPECT_EQ(s.window, c.window) << testing::PrintToString(c.args);
  }
}

// Anything else is said, naming what is wrong, rather than guessed at.
TEST(Switches, RefuseAnythingElseNamingIt) {
  // Each message names the offending argument: unknown words, anything after a complete switch, /p
  // without a number, and numbers that are zero, negative, hexadecimal or past UINT64_MAX. A colon
  // is the only joiner /c accepts, and characters that do not print come out as one ? each.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"/x"}, "unknown argument \"/x\""},
      {{"--gif=a.gif"}, "unknown argument \"--gif=a.gif\""},
      {{"picture.gif"}, "unknown argument \"picture.gif\""},
      {{"/"}, "unknown argument \"/\""},
      {{"/show"}, "unknown argument \"/show\""},
      {{"/s", "now"}, "unexpected argument \"now\""},
      {{"/p"}, "/p needs the number of the window to show the preview in"},
      {{"/p", "0"}, "/p: \"0\" is not a window number"},
      {{"/p:-5"}, "/p: \"-5\" is not a window number"},
      {{"/p", "0x1234"}, "/p: \"0x1234\" is not a window number"},
      {{"/p", "18446744073709551616"}, "/p: \"18446744073709551616\" is not a window number"},
      {{"/c;5"}, "unknown argument \"/c;5\""},
      {{"/c", "5", "6"}, "unexpected argument \"6\""},
      {{"/x\x1b[2J\xC2\x9B"}, "unknown argument \"/x?[2J?\""},
  };
  // Every refused case must set the mode to Error and carry exactly the expected message.
  for (const auto& [args, want] : cases) {
    const umbrex::Switches s = ParseSwitches(args);
    EXPECT_EQ(s.mode, Mode::Error) << testing::PrintToString(args);
    EXPECT_EQ(s.error, want) << testing::PrintToString(args);
  }
}

}  // namespace
