/*
 * Turns Settings into configuration text, either as a new file or merged into an existing one.
 * SettingLines builds the lines: every gif, then every folder, in order, then each other setting
 * that differs from a default-constructed Settings. UpdateConfig uses SetsASetting to find the
 * lines the reader would take as settings. Writing stops with false before any output when a path
 * holds a line break.
 */
#include "app/config_write.h"

#include <cctype>

namespace umbrex {

namespace {

// The settings' lines alone, without the comment at the top.
bool SettingLines(const Settings& settings, const std::string& newline, std::string* text, std::string* error) {
  std::string out;
  const Settings defaults;
  for (const auto& [key, paths] : {std::pair{"gif", &settings.gifs}, {"folder", &settings.folders}})
    for (const std::string& path : *paths) {
      if (path.find_first_of("\r\n") != std::string::npos) {
        *error = std::string(key) + " \"" + Printable(path) + "\" holds a line break";
        return false;
      }
      out += std::string(key) + " = \"" + path + "\"" + newline;
    }
  if (settings.changeEverySeconds != defaults.changeEverySeconds)
    out += "change-every = " + std::to_string(settings.changeEverySeconds) + newline;
  if (settings.shuffle != defaults.shuffle) out += std::string("shuffle = ") + (settings.shuffle ? "yes" : "no") + newline;
  // The scale is written as its switch alone, which the reader takes as yes.
  if (settings.scale != defaults.scale) out += std::string(settings.scale == Scale::Stretch ? "stretch" : "fit") + newline;
  if (settings.scaling != defaults.scaling) out += std::string("scaling = ") + ScalingName(settings.scaling) + newline;
  *text = std::move(out);
  return true;
}

// Whether a line sets one of the settings' keys, as the reader takes keys: before '=' (or
// the whole line, for a switch alone), blanks around, in any case.
bool SetsASetting(std::string_view line) {
  // A UTF-8 byte-order mark before the key is skipped, so that a file saved with one still has its
  // first setting found.
  if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  std::string key(line.substr(0, line.find('=')));
  while (!key.empty() && (key.back() == ' ' || key.back() == '\t' || key.back() == '\r')) key.pop_back();
  size_t start = 0;
  while (start < key.size() && (key[start] == ' ' || key[start] == '\t')) ++start;
  key.erase(0, start);
  for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
  return !key.empty() && key.front() != '#' && IsSettingName(key);
}

}  // namespace

bool FormatConfig(const Settings& settings, const std::string& newline, std::string* text, std::string* error) {
  std::string lines;
  if (!SettingLines(settings, newline, &lines, error)) return false;
  *text = "# Umbrex screen saver: written by its settings dialog." + newline + lines;
  return true;
}

bool UpdateConfig(std::string_view original, const Settings& settings, const std::string& newline, std::string* text,
                  std::string* error) {
  if (original.empty()) return FormatConfig(settings, newline, text, error);
  std::string lines;
  if (!SettingLines(settings, newline, &lines, error)) return false;
  std::string out;
  bool written = false;
  while (!original.empty()) {
    const size_t end = original.find('\n');
    // Each line keeps its '\n', so kept lines are copied byte for byte, "\r\n" endings included;
    // the last line may have none.
    const std::string_view line = original.substr(0, end == std::string_view::npos ? original.size() : end + 1);
    original.remove_prefix(line.size());
    if (!SetsASetting(line.substr(0, line.find('\n')))) {
      out += line;
      continue;
    }
    if (line.substr(0, 3) == "\xEF\xBB\xBF") out += "\xEF\xBB\xBF";
    // Only the first settings line takes the whole block; later ones are dropped, so an old
    // "shuffle = no" lower down cannot override what was written.
    if (!written) out += lines;
    written = true;
  }
  if (!written) {
    // Keeps an unterminated last line from running into the first written setting.
    if (!out.empty() && out.back() != '\n') out += newline;
    out += lines;
  }
  *text = std::move(out);
  return true;
}

}  // namespace umbrex
