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
  StreamFacts facts;
  if (const std::string why = LoadWithFacts(stage, source, facts); !why.empty()) return Fail(name, why);
  if (Warn(name, facts.warnings, strict) && strict) return 1;
  const int count = gif.FrameCount();
  if (frame > count)
    return Fail(name, "has " + std::to_string(count) + (count == 1 ? " frame" : " frames") + ", no frame " +
                          std::to_string(frame));
  // An animation too large to decode at once finds a frame undecodable only when it is
  // reached, and counts it out: the frames after it move down one, so the steps are
  // taken again until the frame reached is the one of that number.
  for (int shown = count;;) {
    gif.Action(0);
    for (int k = 1; k < frame; ++k) gif.Action(3);
    if (gif.FrameCount() == shown) break;
    const int out = shown - gif.FrameCount();
    Warn(name, {std::to_string(out) + (out == 1 ? " frame" : " frames") + " of the stream cannot be decoded and " +
                (out == 1 ? "is" : "are") + " left out"},
         strict);
    if (strict) return 1;
    shown = gif.FrameCount();
    if (frame > shown) return Fail(name, "has " + std::to_string(shown) + " frames, no frame " + std::to_string(frame));
  }
  const host::props::PicturePtr picture = gif.AnimatedGIF();
  if (!picture) return Fail(name, "frame " + std::to_string(frame) + " cannot be exported");
  if (outFile == "-") {
    const std::vector<uint8_t>& bytes = picture->bytes();
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0)
      return Fail("standard output", std::strerror(errno));
    return 0;
  }
  if (const std::string why = WriteWhole(outFile, picture->bytes()); !why.empty()) return Fail(outFile, why);
  return 0;
}

}  // namespace anigif_tool
