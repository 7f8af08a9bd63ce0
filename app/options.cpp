/*
 * Reads the program's options from a command line and settings by key and value, and makes text
 * fit to print on a terminal. ParseCommandLine sorts each argument into help, version, daemon
 * switches, display arguments or a setting. It hands each setting to ApplySetting, which sets one
 * field and marks its Given flag. Merge then lays the command line's given settings over the
 * file's. Printable turns control characters and broken UTF-8 into '?' and shortens long text.
 */
#include "app/options.h"

#include <algorithm>
#include <cctype>

namespace umbrex {

namespace {

std::string Lower(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Case does not matter: "YES", "On" and "1" all switch on; anything else, the empty string
// included, is refused and leaves *on unchanged.
bool ParseSwitch(const std::string& text, bool* on) {
  const std::string v = Lower(text);
  if (v == "yes" || v == "true" || v == "on" || v == "1") *on = true;
  else if (v == "no" || v == "false" || v == "off" || v == "0") *on = false;
  else return false;
  return true;
}

// Whole seconds only: a settings dialog's number field writes them, and a typing slip
// such as "1O" or "60s" is better reported than half read.
bool ParseSeconds(const std::string& text, int32_t* seconds) {
  // At most six digits keep v below 1,000,000, so it cannot overflow before the range check; "007"
  // reads as 7, while "+5", " 5" and "5.0" are refused.
  if (text.empty() || text.size() > 6) return false;
  int32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < kMinChangeEverySeconds || v > kMaxChangeEverySeconds) return false;
  *seconds = v;
  return true;
}

std::string Quoted(const std::string& text) {
  std::string q(1, '"');  // built up piece by piece: GCC 12 warns falsely on "\"" + text
  q += Printable(text);
  q += '"';
  return q;
}

// A window number after /c: or /p, or as the next argument of /c and /p.
bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// /s, /c and /p, any case, with ":number" after /c and /p. Nothing else starting with a
// slash is taken, so that a stray path is reported rather than swallowed.
bool IsClassicSwitch(std::string_view arg, char* which) {
  if (arg.size() < 2 || arg[0] != '/') return false;
  const char c = char(std::tolower(static_cast<unsigned char>(arg[1])));
  if (c != 's' && c != 'c' && c != 'p') return false;
  if (arg.size() == 2) {
    *which = c;
    return true;
  }
  // "/s" takes nothing after it; "/c:123" and "/P:7" are taken, while "/s:5", "/c:" and "/c:x" are
  // not and are later reported as unexpected arguments.
  if (c == 's' || arg[2] != ':' || !AllDigits(arg.substr(3))) return false;
  *which = c;
  return true;
}

// The scheme of an address such as "ftp://h/a.gif", lower case; "" for a path. Two
// letters at least, so that a drive such as "C://gifs" stays a path.
std::string Scheme(const std::string& value) {
  const size_t colon = value.find("://");
  if (colon == std::string::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(value[0]))) return "";
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return "";
  }
  return Lower(value.substr(0, colon));
}

// An address no source reads: GIFs come by http and https, folders only from this
// computer. Said here, where the option is named, rather than later as a missing file.
std::string UnsupportedAddress(std::string_view name, const std::string& value) {
  const std::string scheme = Scheme(value);
  if (scheme.empty() || (name == "gif" && (scheme == "http" || scheme == "https"))) return "";
  return std::string(name == "gif" ? " takes a file or an http:// or https:// address" : " takes a folder on this computer") +
         "; " + Printable(scheme) + ":// addresses are not supported: " + Quoted(value);
}

}  // namespace

namespace {

// The length of the UTF-8 sequence at the start of `text` and the character it encodes,
// or 0 when it is not a whole, shortest sequence.
size_t Utf8Sequence(std::string_view text, char32_t* c) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t n = 0;
  char32_t v = 0;
  // The lead byte fixes the length and its payload bits; 0xC0 and 0xC1 could only start overlong
  // forms, and leads past 0xF4 would exceed U+10FFFF. byte(0) is read before any size check, so
  // text must not be empty.
  if (lead >= 0xC2 && lead <= 0xDF) n = 2, v = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) n = 3, v = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) n = 4, v = lead & 0x07;
  else return 0;
  if (text.size() < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: for "é", C3 A9, v goes from 0x03 to 0x03 << 6 | 0x29 =
    // 0xE9, with n = 2.
    v = v << 6 | (byte(i) & 0x3F);
  }
  // least[n] is the smallest code point that needs n bytes, so overlong three- and four-byte forms
  // are refused, as are UTF-16 surrogates.
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < least[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *c = v;
  return n;
}

}  // namespace

// A terminal acts on the C1 controls (U+0080-U+009F) as on C0 ones: CSI, U+009B, starts
// an escape sequence. A terminal that reads Latin-1 takes their bare bytes the same way,
// so a byte that is not part of a whole UTF-8 character is shown as '?' too.
std::string Printable(std::string_view text) {
  // head moves back and tail forward past continuation bytes, so no character is split; each piece
  // is at most half the limit, so the recursive calls never shorten again.
  if (text.size() > kPrintableBytes) {
    // The start and the end, where a path has its file's name, around "...".
    size_t head = kPrintableBytes / 2, tail = text.size() - kPrintableBytes / 2;
    while (head > 0 && (static_cast<unsigned char>(text[head]) & 0xC0) == 0x80) --head;
    while (tail < text.size() && (static_cast<unsigned char>(text[tail]) & 0xC0) == 0x80) ++tail;
    return Printable(text.substr(0, head)) + "..." + Printable(text.substr(tail));
  }
  std::string s;
  s.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      s += b < 0x20 || b == 0x7F ? '?' : char(b);
      ++i;
      continue;
    }
    char32_t c = 0;
    const size_t n = Utf8Sequence(text.substr(i), &c);
    // A whole two-byte sequence can still be a C1 control (C2 80 to C2 9F), which becomes one '?'.
    // A broken sequence gives '?' for its lead byte alone, and the next byte is tried as a fresh
    // start.
    if (n == 0 || c <= 0x9F) s += '?';
    else s.append(text.substr(i, n));
    i += n == 0 ? 1 : n;
  }
  return s;
}

bool IsSettingName(std::string_view name) {
  return name == "gif" || name == "folder" || name == "change-every" || name == "shuffle" || name == "fit" ||
         name == "stretch" || name == "scaling";
}

const char* ScalingName(Scaling scaling) {
  switch (scaling) {
    case Scaling::Sharp: return "sharp";
    case Scaling::Smooth: return "smooth";
    case Scaling::Auto: break;
  }
  return "auto";
}

bool SharpScaling(Scaling scaling, int32_t widthPx, int32_t heightPx, double drawnWidthPx, double drawnHeightPx) {
  if (scaling != Scaling::Auto) return scaling == Scaling::Sharp;
  // 100 x 80 drawn at 250 x 200 is sharp; drawn at 250 x 150 it is smooth, since 150 is under 2 x
  // 80 = 160.
  if (widthPx <= 0 || heightPx <= 0 || widthPx > kSharpUpToPx || heightPx > kSharpUpToPx) return false;
  return drawnWidthPx >= 2.0 * widthPx && drawnHeightPx >= 2.0 * heightPx;
}

// Returns "" on success, else a message starting with spelled, the name as the user wrote it. A
// null value is a switch given alone, which counts as yes; the other keys need a value. A failed
// setting leaves its Given flag unset.
std::string ApplySetting(Settings& settings, Given& given, std::string_view name, const std::string* value,
                         const std::string& spelled) {
  if (name == "gif" || name == "folder") {
    if (!value) return spelled + " needs a value";
    if (value->empty()) return spelled + (name == "gif" ? " needs a file or an address" : " needs a folder");
    if (const std::string why = UnsupportedAddress(name, *value); !why.empty()) return spelled + why;
    (name == "gif" ? settings.gifs : settings.folders).push_back(*value);
    given.sources = true;
    return "";
  }
  if (name == "change-every") {
    if (!value) return spelled + " needs a value";
    if (!ParseSeconds(*value, &settings.changeEverySeconds))
      return spelled + " takes whole seconds from " + std::to_string(kMinChangeEverySeconds) + " to " +
             std::to_string(kMaxChangeEverySeconds) + ", not " + Quoted(*value);
    given.changeEvery = true;
    return "";
  }
  if (name == "shuffle" || name == "fit" || name == "stretch") {
    bool on = true;
    if (value && !ParseSwitch(*value, &on)) return spelled + " takes yes or no, not " + Quoted(*value);
    if (name == "shuffle") {
      settings.shuffle = on;
      given.shuffle = true;
    } else {
      // stretch = yes and fit = no both give Stretch; fit = yes and stretch = no give Fit, so the
      // later of the two lines wins.
      settings.scale = (name == "stretch") == on ? Scale::Stretch : Scale::Fit;
      given.scale = true;
    }
    return "";
  }
  if (name == "scaling") {
    if (!value) return spelled + " needs a value";
    const std::string v = Lower(*value);
    bool known = false;
    // The lowered value is compared with each name ScalingName gives, so "Sharp" and "SMOOTH" are
    // taken.
    for (Scaling s : {Scaling::Auto, Scaling::Sharp, Scaling::Smooth})
      if (v == ScalingName(s)) {
        settings.scaling = s;
        known = true;
      }
    if (!known) return spelled + " takes sharp, smooth or auto, not " + Quoted(*value);
    given.scaling = true;
    return "";
  }
  return "unknown setting " + Quoted(std::string(name));
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  bool help = false, version = false;
  // Only the first error is kept, but parsing goes on to the end so that a later --help is still
  // seen.
  auto fail = [&line](std::string error) {
    if (line.action != CommandLine::Action::Error) {
      line.action = CommandLine::Action::Error;
      line.error = std::move(error);
    }
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    char classic = 0;
    if (IsClassicSwitch(arg, &classic)) {
      // Windows gives the preview's and the dialog's parent window after /p and /c,
      // joined with ':' or as the next argument; here they open the scene as /s does.
      if (classic != 's' && arg.size() == 2 && i + 1 < args.size() && AllDigits(args[i + 1])) ++i;
      continue;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      fail("unexpected argument " + Quoted(arg) + " (options start with -)");
      continue;
    }
    // For "--change-every=30", name is "change-every", spelled "--change-every" and inlineValue
    // "30"; "-gif=a.gif" gives name "gif", and "--" alone an empty name, reported as unknown.
    const size_t dashes = arg[1] == '-' ? 2 : 1;
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(dashes, equals == std::string::npos ? std::string::npos : equals - dashes);
    const std::string spelled = arg.substr(0, equals);
    std::string inlineValue;
    const bool hasInline = equals != std::string::npos;
    if (hasInline) inlineValue = arg.substr(equals + 1);

    if (name == "help" || name == "h" || name == "?") {
      help = true;
      continue;
    }
    if (name == "version") {
      version = true;
      continue;
    }
    const bool takesValue =
        name == "gif" || name == "folder" || name == "change-every" || name == "scaling" || name == "window-id" ||
        name == "display-backend";
    const bool isSwitch = name == "shuffle" || name == "fit" || name == "stretch" || name == "root";
    if (!takesValue && !isSwitch) {
      fail("unknown option " + Quoted(spelled));
      continue;
    }
    if (isSwitch) {
      // On the command line a switch stands alone and means yes, so "--shuffle=no" is refused;
      // --root is accepted and sets nothing.
      if (hasInline) fail(spelled + " takes no value");
      else if (name != "root") ApplySetting(line.settings, line.given, name, nullptr, spelled);
      continue;
    }
    // The next argument is taken even when it starts with a dash: "--gif -x.gif" plays "-x.gif".
    std::string value;
    if (hasInline) value = inlineValue;
    else if (i + 1 < args.size()) value = args[++i];
    else {
      fail(spelled + " needs a value");
      continue;
    }
    if (name == "window-id") {
      line.windowId = value;
      if (value.empty()) fail(spelled + " needs a window id");
      continue;
    }
    if (name == "display-backend") {
      line.displayBackend = value;
      if (value != "wayland" && value != "x11") fail(spelled + " takes wayland or x11, not " + Quoted(value));
      continue;
    }
    if (std::string error = ApplySetting(line.settings, line.given, name, &value, spelled); !error.empty())
      fail(error);
  }
  // --help wins over everything, errors included; --version only when no argument failed.
  if (help) line.action = CommandLine::Action::Help;
  else if (version && line.action != CommandLine::Action::Error) line.action = CommandLine::Action::Version;
  return line;
}

Settings Merge(const CommandLine& commandLine, const Settings& file) {
  Settings s = file;
  const Settings& c = commandLine.settings;
  const Given& g = commandLine.given;
  // gif and folder are one group: either on the command line replaces both of the file's lists, so
  // --gif a.gif drops the file's folders.
  if (g.sources) {
    s.gifs = c.gifs;
    s.folders = c.folders;
  }
  if (g.changeEvery) s.changeEverySeconds = c.changeEverySeconds;
  if (g.shuffle) s.shuffle = c.shuffle;
  if (g.scale) s.scale = c.scale;
  if (g.scaling) s.scaling = c.scaling;
  return s;
}

std::string ProgramName(const char* argv0) {
  const std::string path = argv0 ? argv0 : "";
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.empty() ? "umbrex" : Printable(name);
}

std::string Usage(const std::string& program) {
  return "Usage: " + program + " [OPTION]...\n"
         "A screen saver: an animation over the whole screen, a crescent moon at the top\n"
         "between the time and the date. Given GIFs of your own (--gif, --folder), it\n"
         "plays them in place of its animation, under the same clock, date and pictures;\n"
         "without, it shows its own scene.\n"
         "\n"
         "  --gif FILE|URL       play this GIF: a file, or an http:// or https:// address.\n"
         "                       May be given several times. A download is kept, so that\n"
         "                       a saver started offline plays the last good copy.\n"
         "  --folder DIR         play the GIFs in this folder: its files ending in .gif,\n"
         "                       in any case, not those of its subfolders nor hidden ones.\n"
         "                       The folder is read again at every change, so added and\n"
         "                       removed files are noticed. A file given here stands for\n"
         "                       the folder it is in.\n"
         "  --change-every SECS  with several GIFs, go on to the next after SECS seconds\n"
         "                       (1 to 86400; default 60). A GIF in the middle of its\n"
         "                       animation plays it to the end first, unless that takes\n"
         "                       longer than another SECS.\n"
         "  --shuffle            play the GIFs in a random order, never the same one twice\n"
         "                       in a row; by default they play in name order (the --gif\n"
         "                       ones first, as given, then each folder's by name, numbers\n"
         "                       by their value).\n"
         "  --fit                show each GIF as large as the screen allows, keeping its\n"
         "                       proportions (the default)\n"
         "  --stretch            stretch each GIF over the whole screen\n"
         "  --scaling HOW        sharp: each pixel of a GIF scaled up as a block, as pixel\n"
         "                       art wants; smooth: blended, as photos want; auto (the\n"
         "                       default): sharp for GIFs of at most 256 x 256 pixels\n"
         "                       shown at least twice their size, smooth for the others.\n"
         "  --display-backend wayland|x11\n"
         "                       show on the Wayland compositor (an overlay on every\n"
         "                       output) or on the X server; by default Wayland where\n"
         "                       WAYLAND_DISPLAY names a compositor offering the layer\n"
         "                       shell, else X11\n"
         "  --help               print this help and exit\n"
         "  --version            print the version and exit\n"
         "\n"
         "Options may also be written with one dash (-folder DIR) and as --option=VALUE.\n"
         "\n"
         "Where no arguments can be given (xsecurelock, a desktop's screen saver entry),\n"
         "the same settings are read from $XDG_CONFIG_HOME/umbrex/umbrex.conf, else from\n"
         "~/.config/umbrex/umbrex.conf: one \"key = value\" a line, the keys being the\n"
         "options' names (gif, folder, change-every, shuffle, fit, stretch, scaling; yes\n"
         "or no for shuffle, fit and stretch); lines starting with # are comments, and\n"
         "~/ at the start of a path is the home folder. Settings given on the command\n"
         "line win.\n"
         "\n"
         "A GIF that cannot be played (missing, damaged, not a GIF, too large, a failed\n"
         "download without a kept copy) is skipped, with one line on stderr the first\n"
         "time; while none can be played, the saver's own scene shows.\n"
         "\n"
         "Screen-saver daemons' arguments are accepted: --root, --window-id ID, and /s,\n"
         "/c and /p. When XSCREENSAVER_WINDOW (or else --window-id) names a window, the\n"
         "saver draws into it and leaves the keyboard and the pointer to the daemon; in a\n"
         "window of its own it ends on a key, a click or a few pointer movements.\n";
}

}  // namespace umbrex
