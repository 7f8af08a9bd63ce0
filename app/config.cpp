#include "app/config.h"

#include <cctype>
#include <system_error>

#include "host/files/files.h"

namespace umbrex {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Paths may be quoted to keep spaces at their ends; "~" and "~/..." are the home folder,
// as a shell would have made them on a command line.
std::string PathValue(std::string_view value, const std::string& home) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  if (home.empty()) return std::string(value);
  // Alone, the home folder as it is written, the root folder too.
  if (value == "~") return home;
  if (value.substr(0, 2) == "~/") {
    std::string expanded = home;
    if (expanded.back() == '/') expanded.pop_back();
    return expanded + std::string(value.substr(1));
  }
  return std::string(value);
}

// A comment may end a line after a space or a tab ("change-every = 120  # two minutes").
// A path may hold " #" itself, so a gif or folder value keeps everything unless it is
// quoted: then a comment may follow the closing quote.
std::string_view WithoutComment(std::string_view line) {
  const size_t equals = line.find('=');
  const std::string key = Lower(Trim(line.substr(0, equals)));
  if (equals != std::string_view::npos && (key == "gif" || key == "folder")) {
    const std::string_view value = Trim(line.substr(equals + 1));
    const size_t close = value.size() > 1 && value.front() == '"' ? value.find('"', 1) : std::string_view::npos;
    if (close == std::string_view::npos || close + 1 == value.size()) return line;
    const std::string_view rest = value.substr(close + 1);
    if ((rest.front() != ' ' && rest.front() != '\t') || Trim(rest).front() != '#') return line;
    return line.substr(0, size_t(value.data() - line.data()) + close + 1);
  }
  for (size_t i = 1; i < line.size(); ++i)
    if (line[i] == '#' && (line[i - 1] == ' ' || line[i - 1] == '\t')) return Trim(line.substr(0, i));
  return line;
}

std::string ParseLine(std::string_view line, const std::string& home, ConfigFile& file) {
  line = WithoutComment(line);
  const size_t equals = line.find('=');
  const std::string key = Lower(Trim(line.substr(0, equals)));
  if (equals == std::string_view::npos) {
    // A switch alone on its line is set, as it would be on the command line.
    if (key == "shuffle" || key == "fit" || key == "stretch") return ApplySetting(file.settings, file.given, key, nullptr, key);
    if (IsSettingName(key)) return key + " needs a value: " + key + " = ...";
    return "not a setting (key = value): \"" + Printable(Trim(line)) + "\"";
  }
  if (key.empty()) return "a value without a key";
  std::string value(Trim(line.substr(equals + 1)));
  if (key == "gif" || key == "folder") value = PathValue(value, home);
  return ApplySetting(file.settings, file.given, key, &value, key);
}

}  // namespace

std::filesystem::path PathFromUtf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(s.begin(), s.end());
}

std::filesystem::path ConfigPath(const std::function<const char*(const char*)>& env) {
  // Relative values are to be ignored, as if unset.
  const auto absolute = [&](const char* name) -> std::filesystem::path {
    const char* v = env(name);
    if (!v || !*v) return {};
    std::filesystem::path p = PathFromUtf8(v);
    return p.is_absolute() ? p : std::filesystem::path();
  };
  if (auto config = absolute("XDG_CONFIG_HOME"); !config.empty()) return config / "umbrex" / "umbrex.conf";
  if (auto home = absolute("HOME"); !home.empty()) return home / ".config" / "umbrex" / "umbrex.conf";
  return {};
}

ConfigFile ParseConfig(std::string_view text, const std::string& home) {
  ConfigFile file;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a byte-order mark some editors write
  size_t bad = 0;
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == '#') continue;
    std::string problem = ParseLine(line, home, file);
    if (problem.empty()) continue;
    if (++bad <= kMaxConfigProblems) file.problems.push_back({number, std::move(problem)});
  }
  if (bad > kMaxConfigProblems)
    file.problems.push_back({0, std::to_string(bad - kMaxConfigProblems) + " more bad lines, not shown"});
  return file;
}

ConfigFile ReadConfig(const std::filesystem::path& path, const std::string& home) {
  ConfigFile none;
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return none;
  if (ec) {
    none.problems.push_back({0, "cannot be read: " + ec.message()});
    return none;
  }
  if (!std::filesystem::is_regular_file(status)) {
    none.problems.push_back({0, "is not a file, not read"});
    return none;
  }
  // Read as opened, without waiting: the name may have been given to a FIFO since.
  const host::files::ReadResult read = host::files::ReadWholeFile(Utf8FromPath(path), int64_t(kMaxConfigBytes));
  switch (read.error) {
    case host::files::ReadError::None:
    case host::files::ReadError::Empty: break;
    case host::files::ReadError::NotRegular: none.problems.push_back({0, "is not a file, not read"}); return none;
    case host::files::ReadError::TooLarge:
      none.problems.push_back({0, "is larger than " + std::to_string(kMaxConfigBytes >> 20) + " MiB, not read"});
      return none;
    default: none.problems.push_back({0, "cannot be read"}); return none;
  }
  const std::string text(read.bytes.begin(), read.bytes.end());
  return ParseConfig(text, home);
}

}  // namespace umbrex
