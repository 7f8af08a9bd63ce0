#include "app/config_write.h"

namespace umbrex {

bool FormatConfig(const Settings& settings, const std::string& newline, std::string* text, std::string* error) {
  std::string out = "# Umbrex screen saver: written by its settings dialog." + newline;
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
  if (settings.scale != defaults.scale) out += std::string(settings.scale == Scale::Stretch ? "stretch" : "fit") + newline;
  if (settings.scaling != defaults.scaling) out += std::string("scaling = ") + ScalingName(settings.scaling) + newline;
  *text = std::move(out);
  return true;
}

}  // namespace umbrex
