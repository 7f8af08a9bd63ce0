// anigif: the ucAniGIF component on the command line. Every subcommand loads through
// the component's own sources; info, frames and export need no display.
#include <CLI/CLI.hpp>
#include <climits>
#include <cstdio>
#include <iostream>
#include <string>

#include "host/error.h"
#include "tools/anigif/commands.h"

namespace anigif_tool {

namespace {

// --scale WxH: the control's size in pixels.
constexpr long kMaxSide = 32767;
constexpr long long kMaxArea = 64'000'000;

bool ParseSize(const std::string& text, int& width, int& height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos || x == 0 || x + 1 == text.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (i != x && (text[i] < '0' || text[i] > '9')) return false;
  if (x > 5 || text.size() - x - 1 > 5) return false;
  const long w = std::stol(text.substr(0, x)), h = std::stol(text.substr(x + 1));
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || (long long)w * h > kMaxArea) return false;
  width = int(w);
  height = int(h);
  return true;
}

std::string CheckSize(const std::string& text) {
  int w = 0, h = 0;
  if (ParseSize(text, w, h)) return "";
  return "--scale takes WIDTHxHEIGHT in pixels, each 1 to 32767, at most 64 megapixels (e.g. 640x360), not \"" +
         Printable(text) + "\"";
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string s = text;
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return s;
}

int Fail(const std::string& subject, const std::string& what) {
  std::fprintf(stderr, "anigif: %s: %s\n", Printable(subject).c_str(), Printable(what).c_str());
  return 1;
}

}  // namespace anigif_tool

int main(int argc, char** argv) {
  using namespace anigif_tool;
  CLI::App app{"Inspects, renders, exports and plays animated GIFs with the ucAniGIF component.\n"
               "FILE is a GIF file or an http:// or https:// address.",
               "anigif"};
  app.set_version_flag("--version", std::string("anigif ") + ANIGIF_TOOL_VERSION);
  app.require_subcommand(1);
  app.fallthrough(false);

  std::string source;
  bool json = false;
  CLI::App* info = app.add_subcommand(
      "info", "Logical size, frames (place, size, delay as played, disposal, transparent index, colour table), loop "
              "count and colour tables");
  info->add_option("FILE", source, "GIF file or address")->required();
  info->add_flag("--json", json, "Print JSON for scripts");

  FramesOptions frames;
  std::string scale;
  CLI::App* framesCmd = app.add_subcommand(
      "frames", "Writes each frame as shown at its moment (composited, RGBA, transparent where nothing is drawn) to "
                "OUTDIR/frame-0001.png, frame-0002.png, ...");
  framesCmd->add_option("FILE", frames.source, "GIF file or address")->required();
  framesCmd->add_option("OUTDIR", frames.outDir, "Folder for the PNG files; made when the GIF has loaded")->required();
  framesCmd->add_option("--scale", scale, "Size of the player in pixels, WIDTHxHEIGHT (default: the GIF's own)")
      ->check(CLI::Validator(CheckSize, "WxH"));
  framesCmd->add_option("--stretch", frames.stretch,
                        "0 natural size, 1 fitted keeping proportions, 2 stretched, 3 natural unless too large, 4 "
                        "natural size, player resized to it")
      ->check(CLI::Range(0, 4))
      ->capture_default_str();
  framesCmd->add_option("--mirror", frames.mirror, "0 none, 1 left to right, 2 top to bottom, 3 both")
      ->check(CLI::Range(0, 3))
      ->capture_default_str();

  int frameNumber = 0;
  std::string outFile;
  CLI::App* exportCmd =
      app.add_subcommand("export", "Writes one frame as the component exports it: a one-image GIF of its own pixels");
  exportCmd->add_option("FILE", source, "GIF file or address")->required();
  exportCmd->add_option("FRAME", frameNumber, "Frame number, from 1")->required()->check(CLI::Range(1, INT_MAX));
  exportCmd->add_option("OUT", outFile, "The GIF file to write")->required();

  CLI::App* play = app.add_subcommand(
      "play", "Plays the GIF in a window. Keys: space pause/play, right arrow one frame on, s cycles Stretch, m "
              "cycles Mirrored, + and - speed, q or Esc quits");
  play->add_option("FILE", source, "GIF file or address")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // --help or --version, on stdout
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "anigif: %s\n\n", e.what());
    const auto chosen = app.get_subcommands();
    std::cerr << (chosen.empty() ? app.help() : chosen.front()->help());
    return 2;
  }

  int status = 1;
  try {
    if (*info) status = RunInfo(source, json);
    else if (*framesCmd) {
      if (!scale.empty()) ParseSize(scale, frames.width, frames.height);
      status = RunFrames(frames);
    } else if (*exportCmd) status = RunExport(source, frameNumber, outFile);
    else if (*play) status = RunPlay(source);
  } catch (...) {
    std::fprintf(stderr, "anigif: %s\n", host::DescribeCurrentException().c_str());
    return 1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "anigif: cannot write to standard output\n");
    return 1;
  }
  return status;
}
