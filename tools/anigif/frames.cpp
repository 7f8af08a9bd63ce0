// anigif frames: every frame as a user sees it at its moment, one RGBA PNG each.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tools/anigif/commands.h"
#include "tools/anigif/facts.h"
#include "tools/anigif/inspect.h"
#include "tools/anigif/png.h"
#include "tools/anigif/source.h"
#include "tools/anigif/stage.h"

namespace anigif_tool {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;

// A bar on stderr while frames are written, only when someone watches it there and the
// file has enough frames for it to matter.
class Progress {
 public:
  explicit Progress(int total) : total_(total), shown_(total >= 10 && isatty(STDERR_FILENO)) {}
  ~Progress() {
    if (shown_) std::fprintf(stderr, "\r%*s\r", 60, "");
  }
  void update(int done) {
    if (!shown_) return;
    constexpr int kWidth = 30;
    const int filled = int(int64_t(done) * kWidth / total_);
    std::fprintf(stderr, "\rframes [%s%s] %d/%d", std::string(size_t(filled), '#').c_str(),
                 std::string(size_t(kWidth - filled), '.').c_str(), done, total_);
    std::fflush(stderr);
  }

 private:
  int total_;
  bool shown_;
};

// The control drawn over black and over white gives colour and coverage: where both
// agree the pixel is opaque, where they differ by a full step nothing was drawn, and
// in between (the edges of a filtered stretch) it is partly covered. Colours come out
// straight, not premultiplied. One row: `overBlack` as bytes red, green, blue, and
// `overWhite` as 0x00RRGGBB, into `rgba`.
void MatteRow(const uint8_t* overBlack, const uint32_t* overWhite, int width, uint8_t* rgba) {
  for (int i = 0; i < width; ++i) {
    const uint8_t* b = overBlack + 3 * size_t(i);
    const uint32_t w = overWhite[i];
    uint8_t* out = rgba + 4 * size_t(i);
    int through = 0;  // how much of the white background shows
    for (int c = 0, shift = 16; c < 3; ++c, shift -= 8) through = std::max(through, int((w >> shift) & 0xFF) - int(b[c]));
    const int alpha = 255 - through;
    for (int c = 0; c < 3; ++c) {
      const int v = b[c];
      out[c] = uint8_t(alpha == 0 ? 0 : alpha == 255 ? v : std::min(255, (v * 255 + alpha / 2) / alpha));
    }
    out[3] = uint8_t(alpha);
  }
}

// The picture over black, kept while the control is drawn over white: three bytes a
// pixel, the only copy of the picture the tool holds besides the form's own.
void KeepOverBlack(const Stage& stage, std::vector<uint32_t>& row, std::vector<uint8_t>& overBlack) {
  const int w = stage.widthPx();
  overBlack.resize(size_t(w) * size_t(stage.heightPx()) * 3);
  for (int y = 0; y < stage.heightPx(); ++y) {
    stage.readRow(y, row.data());
    uint8_t* to = overBlack.data() + size_t(y) * size_t(w) * 3;
    for (int x = 0; x < w; ++x) {
      to[3 * x] = uint8_t(row[size_t(x)] >> 16);
      to[3 * x + 1] = uint8_t(row[size_t(x)] >> 8);
      to[3 * x + 2] = uint8_t(row[size_t(x)]);
    }
  }
}

std::string FrameName(int k) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%04d.png", k);
  return name;
}

bool Selected(const std::vector<FrameRange>& ranges, int k) {
  if (ranges.empty()) return true;
  return std::any_of(ranges.begin(), ranges.end(),
                     [k](const FrameRange& r) { return k >= r.first && (r.last == 0 || k <= r.last); });
}

// The highest frame the ranges name that an animation of `count` frames lacks, or 0.
int Missing(const std::vector<FrameRange>& ranges, int count) {
  int missing = 0;
  for (const FrameRange& r : ranges) missing = std::max({missing, r.first > count ? r.first : 0, r.last > count ? r.last : 0});
  return missing;
}

// The last frame to compose: later ones are not asked for.
int LastWanted(const std::vector<FrameRange>& ranges, int count) {
  if (ranges.empty()) return count;
  int last = 0;
  for (const FrameRange& r : ranges) last = std::max(last, r.last == 0 ? count : r.last);
  return std::min(last, count);
}

// Each source's own folder when several are written: its file name without the
// extension, with -2, -3, ... where two share one.
std::vector<std::string> Subfolders(const std::vector<std::string>& sources) {
  std::vector<std::string> names;
  for (const std::string& source : sources) {
    std::string base = source == "-" ? "stdin" : fs::path(source).stem().string();
    if (IsAddress(source)) {
      const std::string path = source.substr(0, source.find_first_of("?#"));
      base = fs::path(path.substr(path.find("://") + 3)).stem().string();
    }
    if (base.empty() || base == "." || base == "..") base = "gif";
    std::string name = base;
    for (int n = 2; std::find(names.begin(), names.end(), name) != names.end(); ++n) name = base + "-" + std::to_string(n);
    names.push_back(name);
  }
  return names;
}

// Makes the folder frames are written into, once there is something to write; false
// (said on stderr) when it cannot be made.
bool MakeFolder(const std::string& folder) {
  if (folder.empty()) return true;
  std::error_code ec;
  if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) return Fail(folder, "exists and is not a folder") == 0;
  fs::create_directories(folder, ec);
  if (ec) return Fail(folder, "cannot create the folder: " + ec.message()) == 0;
  return true;
}

using PathFor = std::function<std::string(int)>;

// The frames at the GIF's own size, from the frames library: frame n written as
// pathFor(n) when it is selected and can be decoded.
int WriteComposited(const FramesOptions& o, anigif::GifFrames& frames, int last, const std::string& folder,
                    const PathFor& pathFor) {
  if (!MakeFolder(folder)) return 1;
  const int W = frames.width(), H = frames.height();
  std::vector<uint8_t> rgba(size_t(W) * size_t(H) * 4);
  Progress progress(last);
  for (int n = 1; n <= last; ++n) {
    if (!frames.Composite(n, rgba.data(), std::ptrdiff_t(W) * 4) || !Selected(o.frames, n)) continue;
    const std::string path = pathFor(n);
    const std::string why = WritePngRgba(path, W, H, [&](int y, uint8_t* row) {
      std::copy_n(rgba.data() + size_t(y) * size_t(W) * 4, size_t(W) * 4, row);
    });
    if (!why.empty()) return Fail(path == "-" ? "standard output" : path, why);
    progress.update(n);
  }
  return 0;
}

// The frames as the player lays them out (--scale, --mirror): the control itself drawn
// over black and over white. It leaves out the frames it cannot decode, which `frames`
// (composited up to `last` already) has found; the others keep their numbers in the file.
int WriteLaidOut(const FramesOptions& o, const std::string& name, Stage& stage, const std::vector<uint8_t>& bytes,
                 const anigif::GifFrames& frames, int last, const std::string& folder, const PathFor& pathFor) {
  anigif::ucAniGIF& gif = stage.gif();
  if (const std::string why = LoadBytes(gif, bytes); !why.empty()) return Fail(name, why);
  std::vector<int> fileNumber;  // of the frame the control plays k - 1-th
  for (int n = 1; n <= frames.frameCount(); ++n)
    if (n > last || frames.decoded(n).rows > 0 || frames.frame(n).width <= 0 || frames.frame(n).height <= 0)
      fileNumber.push_back(n);
  gif.Stretch(o.stretch);
  gif.Mirrored(o.mirror);
  stage.fit(o.width > 0 ? o.width : frames.width(), o.height > 0 ? o.height : frames.height());
  if (!MakeFolder(folder)) return 1;

  host::forms::Form& form = stage.form();
  const host::gdi::Rect whole{0, 0, stage.widthPx(), stage.heightPx()};
  int lastPlayed = int(std::upper_bound(fileNumber.begin(), fileNumber.end(), last) - fileNumber.begin());
  Progress progress(lastPlayed);
  const int width = stage.widthPx();
  std::vector<uint32_t> row(static_cast<size_t>(width));
  std::vector<uint8_t> overBlack;
  // Every frame up to the last one wanted is composed, each over what the frames before
  // it left; only the selected ones are read back and written.
  for (int k = 1; k <= lastPlayed && k <= gif.FrameCount(); ++k) {
    form.backColor = kBlack;
    const int n = fileNumber[size_t(k) - 1];
    const bool wanted = Selected(o.frames, n);
    const int before = gif.FrameCount();
    std::optional<DisposedArea> kept;
    if (k == 1) {
      gif.Action(0);  // stopped on frame 1, composed from a clear canvas
    } else {
      if (wanted) kept.emplace(gif, k);
      gif.Action(3);  // one frame on, composed over what the frames before it left
    }
    if (gif.FrameCount() != before) {
      // An animation too large to decode at once finds a frame undecodable only when it
      // is reached and counts it out, so the frames after it move down one: compose them
      // again from frame 1, so that frame k is the one that has that number now.
      gif.Action(0);
      for (int j = 2; j < k; ++j) gif.Action(3);
      --k;
      continue;
    }
    if (!wanted) continue;
    KeepOverBlack(stage, row, overBlack);
    if (kept) kept->restore();
    form.backColor = kWhite;
    form.repaint(whole);
    const std::string path = pathFor(n);
    const std::string why = WritePngRgba(path, width, stage.heightPx(), [&](int y, uint8_t* rgba) {
      stage.readRow(y, row.data());
      MatteRow(overBlack.data() + size_t(y) * size_t(width) * 3, row.data(), width, rgba);
    });
    if (!why.empty()) return Fail(path == "-" ? "standard output" : path, why);
    progress.update(k);
  }
  return 0;
}

// Loads `source` and writes the frames `o.frames` selects to pathFor(n), n the frame's
// number in the file, making `folder` first when it is not empty.
int Render(const FramesOptions& o, const std::string& source, const std::string& folder, const PathFor& pathFor) {
  const std::string name = DisplayName(source);
  Stage stage;
  std::vector<uint8_t> bytes;
  if (const std::string why = ReadSource(source, stage.loop(), bytes); !why.empty()) return Fail(name, why);
  // At the GIF's own size and unmirrored, the frames library gives the pixels the control
  // shows; only a layout of the player's own needs the control.
  const bool laidOut = o.width > 0 || o.mirror != 0;
  std::vector<uint8_t> forControl;
  if (laidOut) forControl = bytes;
  StreamFacts facts;
  std::string why;
  const auto frames =
      OpenWithFacts(std::move(bytes), stage.gif().MinFrameDelay(), stage.gif().SteppedDelay(), facts, why);
  if (!frames) return Fail(name, why);
  if (Warn(name, facts.warnings, o.strict) && o.strict) return 1;
  const int count = frames->frameCount();
  if (const int missing = Missing(o.frames, count))
    return Fail(name, "has " + std::to_string(count) + (count == 1 ? " frame" : " frames") + ", no frame " +
                          std::to_string(missing));
  const int last = LastWanted(o.frames, count);
  if (o.strict || laidOut) {
    // What decoding finds is known before anything is written: under --strict it fails
    // the file, and the control's numbering leaves out the frames that give nothing.
    std::vector<uint8_t> scratch(size_t(frames->width()) * size_t(frames->height()) * 4);
    for (int n = 1; n <= last; ++n) frames->Composite(n, scratch.data(), std::ptrdiff_t(frames->width()) * 4);
    if (o.strict && Warn(name, DecodeWarnings(*frames, last), true)) return 1;
  }
  const int status = laidOut ? WriteLaidOut(o, name, stage, forControl, *frames, last, folder, pathFor)
                             : WriteComposited(o, *frames, last, folder, pathFor);
  if (status == 0 && !o.strict) Warn(name, DecodeWarnings(*frames, last), false);
  return status;
}

}  // namespace

int RunFrames(const FramesOptions& o) {
  if (o.sources.size() == 1)
    return Render(o, o.sources[0], o.outDir, [&](int k) { return (fs::path(o.outDir) / FrameName(k)).string(); });
  int status = 0;
  const std::vector<std::string> folders = Subfolders(o.sources);
  for (size_t i = 0; i < o.sources.size(); ++i) {
    const std::string folder = (fs::path(o.outDir) / folders[i]).string();
    if (Render(o, o.sources[i], folder, [&](int k) { return (fs::path(folder) / FrameName(k)).string(); }) != 0)
      status = 1;
  }
  return status;
}

int RunFrame(const FramesOptions& o) { return Render(o, o.sources.at(0), "", [&](int) { return o.outFile; }); }

}  // namespace anigif_tool
