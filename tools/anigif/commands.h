// The tool's subcommands. Each returns the program's exit status: 0 done, 1 a source,
// a file or a frame that cannot be used (reported on stderr), or a warning under --strict.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace anigif_tool {

struct InfoOptions {
  std::vector<std::string> sources;
  bool json = false;
  bool colors = false;  // every colour table's entries
  bool strict = false;  // a warning fails the file
};

// Frame numbers from 1, as given to --frames ("2-5,9", "7-"); empty: every frame.
struct FrameRange {
  int32_t first = 1, last = 0;  // last 0: to the end
};

struct FramesOptions {
  std::vector<std::string> sources;
  std::string outDir;   // for `frames`: the folder (a subfolder per source when several)
  std::string outFile;  // for `frame`: the PNG file, "-" for standard output
  std::vector<FrameRange> frames;
  int width = 0, height = 0;  // the control's size in pixels; 0 x 0: the animation's own
  int stretch = 1;            // the component's default: fitted, proportions kept
  int mirror = 0;
  bool strict = false;
};

int RunInfo(const InfoOptions& options);
int RunFrames(const FramesOptions& options);
// One frame, options.frames holding just its number, to options.outFile.
int RunFrame(const FramesOptions& options);
int RunExport(const std::string& source, int frame, const std::string& outFile, bool strict);
int RunPlay(const std::string& source);

// A name as it can be shown on a terminal: control characters as '?'.
std::string Printable(const std::string& text);

// One line on stderr, "anigif: <subject>: <what>"; returns 1.
int Fail(const std::string& subject, const std::string& what);

// Each warning as a line on stderr, "anigif: <subject>: warning: <what>"; under
// --strict, where a warning fails the file, without "warning: ". True when there was any.
bool Warn(const std::string& subject, const std::vector<std::string>& warnings, bool strict);

}  // namespace anigif_tool
