/*
 * Parses the Windows screen-saver switches. The first argument picks help, version, show,
 * configure or preview. A window number may follow after ':' or as the next argument, and anything
 * left over is an error. Every failure comes back as Mode::Error with a one-line message naming
 * the argument. SwitchesUsage and SwitchesHelp supply the printed texts.
 */
#include "app/switches.h"

#include <cctype>

#include "app/options.h"

namespace umbrex {

namespace {

// A window handle as Windows writes it on a command line: decimal digits, not 0.
bool ParseWindow(const std::string& text, uint64_t* window) {
  // Twenty decimal digits is the most a 64-bit value can need; longer text is refused without
  // parsing.
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = uint64_t(c - '0');
    // Refuses a step that would pass UINT64_MAX: with v = 1844674407370955161, digit 5 still fits
    // and gives exactly UINT64_MAX, while digit 6 is refused.
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  // A window number of 0 is refused.
  if (v == 0) return false;
  *window = v;
  return true;
}

Switches Fail(std::string error) {
  Switches s;
  s.mode = Switches::Mode::Error;
  s.error = std::move(error);
  return s;
}

}  // namespace

Switches ParseSwitches(const std::vector<std::string>& args) {
  Switches s;
  // No arguments returns the Switches as default-constructed.
  if (args.empty()) return s;
  const std::string& first = args[0];
  std::string lower = first;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  // Compared in lower case, so "/HELP" and "--Help" are accepted too.
  if (lower == "--help" || lower == "-help" || lower == "-h" || lower == "/?" || lower == "-?" || lower == "/help") {
    s.mode = Switches::Mode::Help;
    return s;
  }
  if (lower == "--version" || lower == "-version" || lower == "/version") {
    s.mode = Switches::Mode::Version;
    return s;
  }
  // A lone character, or a word not starting with '/' or '-', is no switch.
  if (first.size() < 2 || (first[0] != '/' && first[0] != '-'))
    return Fail("unknown argument \"" + Printable(first) + "\"");
  // Only the second character picks the switch, in any case; "-s" and "/S" are the same.
  const char letter = char(std::tolower(static_cast<unsigned char>(first[1])));
  std::string rest = first.substr(2);
  size_t used = 1;
  switch (letter) {
    case 's':
      s.mode = Switches::Mode::Show;
      if (!rest.empty()) return Fail("unknown argument \"" + Printable(first) + "\"");
      break;
    case 'c':
    case 'p':
    case 'l': {
      // 'l' is read exactly like 'p', as a preview.
      s.mode = letter == 'c' ? Switches::Mode::Configure : Switches::Mode::Preview;
      std::string number;
      if (!rest.empty()) {
        if (rest[0] != ':') return Fail("unknown argument \"" + Printable(first) + "\"");
        number = rest.substr(1);
      } else if (args.size() > 1) {
        number = args[1];
        used = 2;
      }
      // Only /c may go without a number; /p and /l need one.
      if (number.empty() && letter == 'c') break;
      // The switch as typed, such as "/P" for "/P:12", so the message shows the user's spelling.
      const std::string spelled = first.substr(0, 2);
      if (number.empty()) return Fail(spelled + " needs the number of the window to show the preview in");
      if (!ParseWindow(number, &s.window)) return Fail(spelled + ": \"" + Printable(number) + "\" is not a window number");
      break;
    }
    default:
      return Fail("unknown argument \"" + Printable(first) + "\"");
  }
  // Names the first argument past those used: "/s extra" fails on "extra".
  if (args.size() > used) return Fail("unexpected argument \"" + Printable(args[used]) + "\"");
  return s;
}

std::string SwitchesUsage() {
  return "Usage: Umbrex.scr [/s | /c[:WINDOW] | /p WINDOW | --help | --version]\n"
         "  /s         show the screen saver\n"
         "  /c         the settings (also with no argument)\n"
         "  /p WINDOW  a preview inside the window numbered WINDOW\n"
         "  --help     print this help (also /?)\n"
         "  --version  print the version\n";
}

std::string SwitchesHelp() {
  return "Umbrex, a screen saver: an animation over the whole screen, a crescent moon at the\n"
         "top between the time and the date; or your own GIFs in place of the animation.\n"
         "\n" +
         SwitchesUsage() +
         "\n"
         "Windows starts it with these switches: choose it in the Screen Saver Settings.\n"
         "Its settings (/c) are kept in %APPDATA%\\Umbrex\\umbrex.conf, one \"key = value\"\n"
         "a line: gif, folder, change-every, shuffle, fit, stretch and scaling, as the\n"
         "settings dialog writes them. Messages of the running saver go to\n"
         "%LOCALAPPDATA%\\Umbrex\\umbrex.log.\n";
}

}  // namespace umbrex
