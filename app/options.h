// The saver's settings: which GIFs of the user's own play in place of the scene's
// animation, and how. The command line and the configuration file (config.h) use the
// same names and the same rules; ApplySetting is where both end up.
//
// Plain standard C++ without system calls, so that every build of the saver (and a
// settings dialog that writes the configuration file) shares it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace umbrex {

enum class Scale { Fit, Stretch };
// How a GIF is scaled to its place: smoothed, or sharp (each pixel a block of the nearest
// source pixel). Auto takes sharp for what is likely pixel art (see SharpScaling).
enum class Scaling { Auto, Sharp, Smooth };

struct Settings {
  // Files and http(s) addresses, in the order given.
  std::vector<std::string> gifs;
  // Folders whose GIFs play, each read again at every change.
  std::vector<std::string> folders;
  int32_t changeEverySeconds = 60;
  bool shuffle = false;
  Scale scale = Scale::Fit;
  Scaling scaling = Scaling::Auto;

  bool userGifs() const { return !gifs.empty() || !folders.empty(); }
};

// Which settings one source gave. Command-line settings replace the file's one by one;
// the GIFs and the folders count as one setting (naming any on the command line replaces
// all of the file's), and so do --fit and --stretch.
struct Given {
  bool sources = false, changeEvery = false, shuffle = false, scale = false, scaling = false;
};

constexpr int32_t kMinChangeEverySeconds = 1, kMaxChangeEverySeconds = 86400;

// Sets one setting by its name: an option without its dashes, or a configuration key.
// `value` is null for a switch written alone on the command line (--shuffle); in the
// file switches take yes/no, true/false, on/off or 1/0. Returns what is wrong with it,
// or "" when it was taken. `spelled` is how the name is shown in a message.
std::string ApplySetting(Settings& settings, Given& given, std::string_view name, const std::string* value,
                         const std::string& spelled);
// True for the names ApplySetting knows.
bool IsSettingName(std::string_view name);

struct CommandLine {
  enum class Action { Run, Help, Version, Error };
  Action action = Action::Run;
  Settings settings;
  Given given;
  // --window-id as given ("" when absent): the window a daemon names this way.
  std::string windowId;
  // --display-backend: "wayland", "x11", or "" to choose by the session.
  std::string displayBackend;
  // With Action::Error: what is wrong, naming the argument, in one line.
  std::string error;
};

// The arguments after the program's name. Besides the saver's options it takes what
// screen-saver daemons pass: --root (the saver always covers its screen or window),
// --window-id ID, and the classic /s, /c and /p (with or without a window number).
// Options may be written with one dash or two, and with their value after '='.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// Whether a GIF of widthPx x heightPx drawn at drawnWidthPx x drawnHeightPx is scaled
// sharp. Auto: sharp when it is at most kSharpUpToPx on either side (sprites, icons and
// pixel-art scenes; photos and video clips are larger) and each of its pixels becomes at
// least 2 x 2 on the screen; smooth otherwise, and always when it is shrunk.
constexpr int32_t kSharpUpToPx = 256;
bool SharpScaling(Scaling scaling, int32_t widthPx, int32_t heightPx, double drawnWidthPx, double drawnHeightPx);
// The names of the scalings, as the option and the file take them.
const char* ScalingName(Scaling scaling);

// The command line's settings over the file's.
Settings Merge(const CommandLine& commandLine, const Settings& file);

// The last part of argv[0] (either kind of slash), or "umbrex" when there is none.
std::string ProgramName(const char* argv0);
std::string Usage(const std::string& program);

// Text as it can be shown on a terminal in a message of one line: control characters
// (those of Unicode's C1 range too) and bytes that are no UTF-8 as '?', and a text longer
// than kPrintableBytes as its start and its end around "...".
constexpr size_t kPrintableBytes = 120;
std::string Printable(std::string_view text);

}  // namespace umbrex
