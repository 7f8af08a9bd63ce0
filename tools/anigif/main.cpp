// anigif: the ucAniGIF component on the command line. info reads a stream's structure
// with the component's parser; frames, frame, export and play load it into the
// component; all but play need no display.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "host/error.h"
#include "tools/anigif/commands.h"

namespace anigif_tool {

namespace {

// --scale WxH: the control's size in pixels.
constexpr long kMaxSide = 32767;
// At most 64,000,000 pixels: 8000x8000 passes, 8001x8000 does not.
constexpr long long kMaxArea = 64'000'000;

// Accepts digits, one x or X, then digits, e.g. "640x360"; a second x fails the digit check. width
// and height are set only on success.
bool ParseSize(const std::string& text, int& width, int& height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos || x == 0 || x + 1 == text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (i != x && (text[i] < '0' || text[i] > '9')) return false;
  // Five digits at most on each side keeps stol far from overflow; values up to 99999 then meet
  // the 32767 limit.
  if (x > 5 || text.size() - x - 1 > 5) return false;
  const long w = std::stol(text.substr(0, x)), h = std::stol(text.substr(x + 1));
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || (long long)w * h > kMaxArea) return false;
  width = int(w);
  height = int(h);
  return true;
}

// CLI11 validators return an empty string to accept and a message to refuse.
std::string CheckSize(const std::string& text) {
  int w = 0, h = 0;
  if (ParseSize(text, w, h)) return "";
  return "takes WIDTHxHEIGHT in pixels, each 1 to 32767, at most 64 megapixels (e.g. 640x360), not \"" +
         Printable(text) + "\"";
}

// A subcommand's usage line as written here, where the parser's own would misname its
// positionals.
class UsageLine : public CLI::Formatter {
 public:
  explicit UsageLine(std::string line) : line_(std::move(line)) {}
  // The parser's own usage text is dropped whole and this line given instead.
  std::string make_usage(const CLI::App*, std::string) const override { return "Usage: anigif " + line_ + "\n"; }

 private:
  std::string line_;
};

// --frames: "2-5,9", "7-" (to the end), each number from 1.
bool ParseFrameList(const std::string& text, std::vector<FrameRange>& ranges) {
  ranges.clear();
  size_t at = 0;
  auto number = [&](int32_t& value) {
    const size_t from = at;
    int64_t v = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - from < 10) v = v * 10 + (text[at++] - '0');
    // Zero and values past INT32_MAX are refused, so every number is from 1.
    if (at == from || v < 1 || v > INT32_MAX) return false;
    value = int32_t(v);
    return true;
  };
  // at can equal the size after a comma, so a trailing comma reaches number() and is refused
  // rather than ending the list.
  while (at <= text.size()) {
    FrameRange r;
    if (!number(r.first)) return false;
    r.last = r.first;
    if (at < text.size() && text[at] == '-') {
      ++at;
      r.last = 0;
      // A dash followed by the end or a comma leaves last at 0, the open range; otherwise the
      // number must exist and be at least first.
      if (at < text.size() && text[at] != ',' && (!number(r.last) || r.last < r.first)) return false;
    }
    ranges.push_back(r);
    if (at == text.size()) return true;
    if (text[at++] != ',') return false;
  }
  return false;
}

std::string CheckFrameList(const std::string& text) {
  std::vector<FrameRange> ranges;
  if (ParseFrameList(text, ranges)) return "";
  return "takes frame numbers from 1 and ranges, e.g. 2-5,9 or 7- (to the end), not \"" + Printable(text) +
         "\"";
}

// What only the files named can say: standard input is read once, and a picture is not
// written to a terminal.
std::string CheckStreams(const std::vector<std::string>& sources, const std::string& out) {
  // Two or more "-" sources are refused; one is allowed.
  if (std::count(sources.begin(), sources.end(), "-") > 1) return "standard input (-) can be read only once";
  // Only a terminal is refused for "-": a file or a pipe on stdout is fine.
  if (out == "-" && isatty(STDOUT_FILENO))
    return "standard output is a terminal: redirect it to a file or a pipe, or name a file instead of -";
  return "";
}

// frame writes PNG bytes and export GIF bytes, whatever the name says: a name that says
// otherwise would make a file every viewer misreads.
std::string CheckOutputName(const std::string& command, const std::string& out, const std::string& extension) {
  if (out == "-") return "";
  // The comparison ignores case, so "Third.PNG" passes; a name shorter than the extension gives an
  // empty tail and is refused.
  std::string tail = out.size() >= extension.size() ? out.substr(out.size() - extension.size()) : "";
  for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (tail == extension) return "";
  return command + " writes " + (extension == ".gif" ? "a GIF" : "a PNG") + ": OUT must end in " + extension +
         " (or be - for standard output), not \"" + Printable(out) + "\"";
}

}  // namespace

// Only bytes below 0x20 and 0x7F become '?'; bytes from 0x80 up are kept, so UTF-8 names print
// unchanged.
std::string Printable(const std::string& text) {
  std::string s = text;
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return s;
}

// Always 1, so callers can return it as their status; MakeFolder in frames.cpp compares it with 0
// to get false.
int Fail(const std::string& subject, const std::string& what) {
  std::fprintf(stderr, "anigif: %s: %s\n", Printable(subject).c_str(), Printable(what).c_str());
  return 1;
}

// Under strict the "warning: " prefix is dropped, as the warning fails the file; the return says
// only whether there were any, and callers combine it with strict.
bool Warn(const std::string& subject, const std::vector<std::string>& warnings, bool strict) {
  for (const std::string& w : warnings)
    std::fprintf(stderr, "anigif: %s: %s%s\n", Printable(subject).c_str(), strict ? "" : "warning: ",
                 Printable(w).c_str());
  return !warnings.empty();
}

}  // namespace anigif_tool

int main(int argc, char** argv) {
  using namespace anigif_tool;
  CLI::App app{"Inspects, renders, exports and plays animated GIFs with the ucAniGIF component.\n"
               "FILE is a GIF file, - for standard input, or an http:// or https:// address.",
               "anigif"};
  app.set_version_flag("--version", std::string("anigif ") + ANIGIF_TOOL_VERSION);
  // Exactly one subcommand must be given.
  app.require_subcommand(1);
  app.fallthrough(false);
  InfoOptions infoOptions;
  CLI::App* info = app.add_subcommand(
      "info", "Reads the stream's structure, decoding only the first frame: logical screen, frames (place, size, "
              "delay in the file and as played, disposal, transparent index, interlace, colour table), loops, "
              "colour tables, comments, extensions and where the stream ends; a GIF the player refuses is "
              "described as far as its parse went, then refused (status 1)");
  // One or more sources: expected(1, -1) has no upper bound.
  info->add_option("FILE", infoOptions.sources, "GIF files, - or addresses")->required()->expected(1, -1);
  info->add_flag("--json", infoOptions.json, "Print JSON for scripts (an array when several FILEs are given)");
  info->add_flag("--colors", infoOptions.colors, "List every colour table's entries");
  info->add_flag("--strict", infoOptions.strict, "A warning fails the file: status 1");

  FramesOptions frames;
  std::string scale, frameList;
  // frames and frame share these bindings (scale, frames.stretch, frames.mirror, frames.strict);
  // only one subcommand runs, so they never mix.
  auto renderOptions = [&](CLI::App* command) {
    command->add_option("--scale", scale, "Size of the player in pixels, WIDTHxHEIGHT (default: the GIF's own)")
        ->check(CLI::Validator(CheckSize, "WxH"));
    command
        ->add_option("--stretch", frames.stretch,
                     "0 natural size, 1 fitted keeping proportions, 2 stretched, 3 natural unless too large, 4 "
                     "natural size, player resized to it")
        ->check(CLI::Range(0, 4))
        ->capture_default_str();
    command->add_option("--mirror", frames.mirror, "0 none, 1 left to right, 2 top to bottom, 3 both")
        ->check(CLI::Range(0, 3))
        ->capture_default_str();
    command->add_flag("--strict", frames.strict, "A warning fails the file: status 1, nothing written");
  };
  CLI::App* framesCmd = app.add_subcommand(
      "frames", "Writes each frame as shown at its moment (composited, RGBA, transparent where nothing is drawn) to "
                "OUTDIR/frame-0001.png, frame-0002.png, ...; with several FILEs, into a subfolder of OUTDIR named "
                "after each");
  // The parser gives every positional to FILE, as many as there are; the last of them is
  // OUTDIR, taken off below.
  framesCmd->add_option("FILE", frames.sources, "GIF files, - or addresses")->required()->expected(1, -1);
  // OUTDIR stays empty after parsing and is set from the last FILE once parsing is done.
  framesCmd->add_option("OUTDIR", frames.outDir, "Folder for the PNG files, required; made when the GIF has loaded");
  framesCmd->formatter(std::make_shared<UsageLine>("frames [OPTIONS] FILE... OUTDIR"));
  framesCmd->add_option("--frames", frameList, "Only these frames, e.g. 2-5,9 or 7- (to the end)")
      ->check(CLI::Validator(CheckFrameList, "LIST"));
  renderOptions(framesCmd);

  // frame, export and play share these variables, as only one of them runs.
  int frameNumber = 0;
  std::string source, outFile;
  CLI::App* frameCmd = app.add_subcommand("frame", "Writes one frame as shown at its moment, as frames does, to a PNG file");
  frameCmd->add_option("FILE", source, "GIF file, - or address")->required();
  frameCmd->add_option("N", frameNumber, "Frame number, from 1")->required()->check(CLI::Range(1, INT_MAX));
  frameCmd->add_option("OUT", outFile, "The PNG file to write, - for standard output")->required();
  renderOptions(frameCmd);

  bool exportStrict = false;
  CLI::App* exportCmd =
      app.add_subcommand("export", "Writes one frame as the component exports it: a one-image GIF of its own pixels");
  exportCmd->add_option("FILE", source, "GIF file, - or address")->required();
  exportCmd->add_option("FRAME", frameNumber, "Frame number, from 1")->required()->check(CLI::Range(1, INT_MAX));
  exportCmd->add_option("OUT", outFile, "The GIF file to write, - for standard output")->required();
  exportCmd->add_flag("--strict", exportStrict, "A warning fails the file: status 1, nothing written");

  CLI::App* play = app.add_subcommand(
      "play", "Plays the GIF in a window. Keys: space pause/play, right arrow one frame on, s cycles Stretch, m "
              "cycles Mirrored, + and - speed, q or Esc quits");
  play->add_option("FILE", source, "GIF file, - or address")->required();

  // Set last: subcommands made before it would repeat it under their own help.
  app.footer(
      "Examples:\n"
      "  anigif info cat.gif                      frames, delays, loops, colour tables, comments\n"
      "  anigif info --json *.gif                 the same for several files, as a JSON array\n"
      "  curl -s https://example.org/cat.gif | anigif info -\n"
      "  anigif frames cat.gif out                out/frame-0001.png, out/frame-0002.png, ...\n"
      "  anigif frames --frames 2-5,9 a.gif b.gif out   frames 2 to 5 and 9 into out/a and out/b\n"
      "  anigif frame cat.gif 3 third.png         frame 3 as shown at its moment\n"
      "  anigif export cat.gif 3 - > third.gif    frame 3 as the component exports it\n"
      "  anigif play cat.gif                      plays it in a window\n"
      "\n"
      "Exit status: 0 done; 1 a source that does not load, an output that cannot be written, or a\n"
      "warning under --strict; 2 wrong usage. Warnings (a stream cut short, damaged frames left out,\n"
      "indices beyond their colour table) go to stderr. See anigif(1).");

  // One line and where the usage is: the whole usage would bury the line.
  auto usageError = [&](const std::string& what) {
    // The parsed subcommand names are added, e.g. "Try 'anigif frames --help'"; a failure before
    // any subcommand is known gives "anigif".
    std::string command = "anigif";
    for (const CLI::App* sub : app.get_subcommands()) command += " " + sub->get_name();
    std::fprintf(stderr, "anigif: %s\nTry '%s --help'.\n", what.c_str(), command.c_str());
    // 2 is the exit status the footer gives for wrong usage.
    return 2;
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    // app.exit prints the help or version and returns the status CLI11 gives for it.
    return app.exit(e);  // --help or --version, on stdout
  } catch (const CLI::ParseError& e) {
    return usageError(e.what());
  }
  if (*framesCmd) {
    // Fewer than two positionals means the only one is the GIF and there is no OUTDIR.
    if (frames.sources.size() < 2) return usageError("OUTDIR is required");
    frames.outDir = frames.sources.back();
    frames.sources.pop_back();
  }
  std::string misuse;
  // info writes no file, so an empty output name skips the terminal check.
  if (*info) misuse = CheckStreams(infoOptions.sources, "");
  else if (*framesCmd) misuse = frames.outDir == "-" ? "frames writes a folder, not standard output (frame FILE N - writes one frame there)"
                                                     : CheckStreams(frames.sources, "");
  else if (*frameCmd || *exportCmd) misuse = CheckStreams({source}, outFile);
  // The name check runs only when the stream checks passed, so one message is given.
  if (misuse.empty() && *frameCmd) misuse = CheckOutputName("frame", outFile, ".png");
  if (misuse.empty() && *exportCmd) misuse = CheckOutputName("export", outFile, ".gif");
  if (!misuse.empty()) return usageError(misuse);

  // status stays 1 only if none of the branches below runs.
  int status = 1;
  try {
    // Both strings passed their validators during parsing, so the results are not checked here.
    if (!scale.empty()) ParseSize(scale, frames.width, frames.height);
    if (!frameList.empty()) ParseFrameList(frameList, frames.frames);
    if (*info) {
      status = RunInfo(infoOptions);
    } else if (*framesCmd) {
      status = RunFrames(frames);
    } else if (*frameCmd) {
      frames.sources = {source};
      frames.outFile = outFile;
      // The single range makes Render select frame N alone, and reject an N beyond the frame count
      // as missing.
      frames.frames = {FrameRange{frameNumber, frameNumber}};
      status = RunFrame(frames);
    } else if (*exportCmd) {
      status = RunExport(source, frameNumber, outFile, exportStrict);
    } else if (*play) {
      status = RunPlay(source);
    }
  } catch (...) {
    // Any exception from a command ends the run with a one-line message and status 1.
    std::fprintf(stderr, "anigif: %s\n", host::DescribeCurrentException().c_str());
    return 1;
  }
  // A failed write to stdout, e.g. on a full disk, turns even a status 0 into 1.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "anigif: cannot write to standard output\n");
    return 1;
  }
  return status;
}
