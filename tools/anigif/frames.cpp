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
// straight, not premultiplied.
void Matte(const std::vector<uint32_t>& overBlack, const std::vector<uint32_t>& overWhite, std::vector<uint8_t>& rgba) {
  rgba.resize(overBlack.size() * 4);
  for (size_t i = 0; i < overBlack.size(); ++i) {
    const uint32_t b = overBlack[i], w = overWhite[i];
    uint8_t* out = &rgba[4 * i];
    int through = 0;  // how much of the white background shows
    for (int shift = 16; shift >= 0; shift -= 8)
      through = std::max(through, int((w >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    const int alpha = 255 - through;
    for (int c = 0, shift = 16; c < 3; ++c, shift -= 8) {
      const int v = int((b >> shift) & 0xFF);
      out[c] = uint8_t(alpha == 0 ? 0 : alpha == 255 ? v : std::min(255, (v * 255 + alpha / 2) / alpha));
    }
    out[3] = uint8_t(alpha);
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
  std::vector<uint32_t> overBlack, overWhite;
  std::vector<uint8_t> rgba;
  for (int k = 1; k <= count; ++k) {
    form.backColor = kBlack;
    if (k == 1) {
      gif.Action(0);  // stopped on frame 1, composed from a clear canvas
      stage.readPixels(overBlack);
    } else {
      DisposedArea kept(gif, k);
      gif.Action(3);  // one frame on, composed over what the frames before it left
      stage.readPixels(overBlack);
      kept.restore();
    }
    form.backColor = kWhite;
    form.repaint(whole);
    stage.readPixels(overWhite);
    Matte(overBlack, overWhite, rgba);
    const fs::path path = fs::path(o.outDir) / FrameName(k);
    if (const std::string why = WritePngRgba(path.string(), rgba, stage.widthPx(), stage.heightPx()); !why.empty())
      return Fail(path.string(), why);
    progress.update(k);
  }
  return 0;
}

}  // namespace anigif_tool
