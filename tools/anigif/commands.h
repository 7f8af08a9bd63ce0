// The tool's subcommands. Each returns the program's exit status: 0 done, 1 a source,
// a file or a frame that cannot be used (reported on stderr).
#pragma once

#include <string>

namespace anigif_tool {

struct FramesOptions {
  std::string source, outDir;
  int width = 0, height = 0;  // the control's size in pixels; 0 x 0: the animation's own
  int stretch = 1;            // the component's default: fitted, proportions kept
  int mirror = 0;
};

int RunInfo(const std::string& source, bool json);
int RunFrames(const FramesOptions& options);
int RunExport(const std::string& source, int frame, const std::string& outFile);
int RunPlay(const std::string& source);

// A name as it can be shown on a terminal: control characters as '?'.
std::string Printable(const std::string& text);

// One line on stderr, "anigif: <subject>: <what>"; returns 1.
int Fail(const std::string& subject, const std::string& what);

}  // namespace anigif_tool
