// anigif export: one frame as the component exports it (the AnimatedGIF picture), a
// one-image GIF of the frame's own pixels and colours.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/anigif/commands.h"
#include "tools/anigif/facts.h"
#include "tools/anigif/source.h"
#include "tools/anigif/stage.h"

namespace anigif_tool {

namespace {

// Writes beside the target and renames over it, so that a failed write leaves no
// half-written file and an existing one as it was. "" when written.
std::string WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path target(path);
  std::string hidden(1, '.');  // appended to, not built with operator+: GCC 12 warns falsely there
  hidden.append(target.filename().string()).append(".XXXXXX");
  std::string temp = (target.parent_path() / hidden).string();
  const int fd = mkstemp(temp.data());
  if (fd < 0) return std::strerror(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  const int writeErrno = errno;
  // mkstemp makes the file private; the picture is as readable as any file the user makes.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  if (close(fd) != 0 || done != bytes.size()) {
    const int e = done != bytes.size() ? writeErrno : errno;
    unlink(temp.c_str());
    return std::strerror(e);
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    unlink(temp.c_str());
    return std::strerror(e);
  }
  return "";
}

}  // namespace

int RunExport(const std::string& source, int frame, const std::string& outFile, bool strict) {
  const std::string name = DisplayName(source);
  Stage stage;
  anigif::ucAniGIF& gif = stage.gif();
  std::vector<uint8_t> bytes;
  if (const std::string why = ReadSource(source, stage.loop(), bytes); !why.empty()) return Fail(name, why);
  const std::vector<uint8_t> forControl = bytes;
  StreamFacts facts;
  std::string why;
  const auto frames = OpenWithFacts(std::move(bytes), gif.MinFrameDelay(), gif.SteppedDelay(), facts, why);
  if (!frames) return Fail(name, why);
  const int count = frames->frameCount();
  if (frame > count)
    return Fail(name, "has " + std::to_string(count) + (count == 1 ? " frame" : " frames") + ", no frame " +
                          std::to_string(frame));
  // What decoding finds in the frames up to this one, known before anything is written.
  std::vector<uint8_t> scratch(size_t(frames->width()) * size_t(frames->height()) * 4);
  for (int n = 1; n <= frame; ++n) frames->Composite(n, scratch.data(), std::ptrdiff_t(frames->width()) * 4);
  std::vector<std::string> warnings = facts.warnings;
  for (std::string& w : DecodeWarnings(*frames, frame)) warnings.push_back(std::move(w));
  if (Warn(name, warnings, strict) && strict) return 1;
  if (frames->decoded(frame).rows == 0 && frames->frame(frame).width > 0 && frames->frame(frame).height > 0)
    return Fail(name, "frame " + std::to_string(frame) + " cannot be decoded");
  // The control leaves out the frames it cannot decode: frame `frame` of the file is the
  // k-th it plays.
  int k = 0;
  for (int n = 1; n <= frame; ++n)
    k += frames->decoded(n).rows > 0 || frames->frame(n).width <= 0 || frames->frame(n).height <= 0;
  if (const std::string loadWhy = LoadBytes(gif, forControl); !loadWhy.empty()) return Fail(name, loadWhy);
  // An animation too large to decode at once counts a frame out only when it reaches it,
  // and the frames after it move down one: the steps are taken again until they stand.
  for (int shown = gif.FrameCount();;) {
    gif.Action(0);
    for (int j = 1; j < k; ++j) gif.Action(3);
    if (gif.FrameCount() == shown) break;
    shown = gif.FrameCount();
  }
  const host::props::PicturePtr picture = gif.AnimatedGIF();
  if (!picture) return Fail(name, "frame " + std::to_string(frame) + " cannot be exported");
  if (outFile == "-") {
    const std::vector<uint8_t>& out = picture->bytes();
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
      return Fail("standard output", std::strerror(errno));
    return 0;
  }
  if (const std::string writeWhy = WriteWhole(outFile, picture->bytes()); !writeWhy.empty())
    return Fail(outFile, writeWhy);
  return 0;
}

}  // namespace anigif_tool
