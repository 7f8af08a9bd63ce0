// anigif frames: every frame as a user sees it at its moment, one RGBA PNG each.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "tools/anigif/commands.h"
#include "tools/anigif/inspect.h"
#include "tools/anigif/png.h"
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

}  // namespace

int RunFrames(const FramesOptions& o) {
  Stage stage;
  anigif::ucAniGIF& gif = stage.gif();
  if (const std::string why = Load(gif, stage.loop(), o.source); !why.empty()) return Fail(o.source, why);
  const AnimationFacts facts = Inspect(gif);
  gif.Stretch(o.stretch);
  gif.Mirrored(o.mirror);
  stage.fit(o.width > 0 ? o.width : facts.width, o.height > 0 ? o.height : facts.height);

  // Only now that there is something to write does the folder come to be.
  std::error_code ec;
  if (fs::exists(o.outDir, ec) && !fs::is_directory(o.outDir, ec)) return Fail(o.outDir, "exists and is not a folder");
  fs::create_directories(o.outDir, ec);
  if (ec) return Fail(o.outDir, "cannot create the folder: " + ec.message());

  host::forms::Form& form = stage.form();
  const host::gdi::Rect whole{0, 0, stage.widthPx(), stage.heightPx()};
  const int count = gif.FrameCount();
  Progress progress(count);
  const int width = stage.widthPx();
  std::vector<uint32_t> row(static_cast<size_t>(width));
  std::vector<uint8_t> overBlack;
  for (int k = 1; k <= count; ++k) {
    form.backColor = kBlack;
    if (k == 1) {
      gif.Action(0);  // stopped on frame 1, composed from a clear canvas
      KeepOverBlack(stage, row, overBlack);
    } else {
      DisposedArea kept(gif, k);
      gif.Action(3);  // one frame on, composed over what the frames before it left
      KeepOverBlack(stage, row, overBlack);
      kept.restore();
    }
    form.backColor = kWhite;
    form.repaint(whole);
    const fs::path path = fs::path(o.outDir) / FrameName(k);
    const std::string why = WritePngRgba(path.string(), width, stage.heightPx(), [&](int y, uint8_t* rgba) {
      stage.readRow(y, row.data());
      MatteRow(overBlack.data() + size_t(y) * size_t(width) * 3, row.data(), width, rgba);
    });
    if (!why.empty()) return Fail(path.string(), why);
    progress.update(k);
  }
  return 0;
}

}  // namespace anigif_tool
