// The configuration file: the saver's settings for whatever cannot pass it arguments
// (xsecurelock, a desktop's screen-saver entry, a window of its own), one "key = value"
// a line with the options' names as keys. A settings dialog may write it too.
//
// Plain standard C++, like options.h; ReadConfig reads through host/files, whose opening
// never waits on what the name turns out to be.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"

namespace umbrex {

struct ConfigProblem {
  int line = 0;  // 1-based; 0 for the file as a whole
  std::string message;
};

struct ConfigFile {
  Settings settings;
  Given given;
  // Each bad line once, in order; a bad line is otherwise ignored.
  std::vector<ConfigProblem> problems;
};

// Files larger than this are not read: a configuration file is a few lines.
constexpr size_t kMaxConfigBytes = size_t(1) << 20;
// Past this many, further bad lines are summed up in one more problem.
constexpr size_t kMaxConfigProblems = 20;

// $XDG_CONFIG_HOME/umbrex/umbrex.conf, else $HOME/.config/umbrex/umbrex.conf; empty when
// neither variable holds an absolute path. `env` reads a variable (std::getenv).
std::filesystem::path ConfigPath(const std::function<const char*(const char*)>& env);

// `home` replaces a leading "~" of a path ("~/gifs"); empty leaves it as written.
ConfigFile ParseConfig(std::string_view text, const std::string& home);
// A missing file gives the defaults and no problem; one that cannot be read, one problem.
ConfigFile ReadConfig(const std::filesystem::path& path, const std::string& home);

// A path from UTF-8 text and back, the same on every system.
std::filesystem::path PathFromUtf8(const std::string& text);
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace umbrex
