#include "tools/anigif/png.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace anigif_tool {

namespace {

struct PngFailure {
  std::string message;
};

// libpng reports errors through a callback that must not return; it longjmps out of C++
// frames otherwise, so the message is kept and the jump taken at once.
void OnPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  failure->message = message ? message : "libpng error";
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// A file that takes its name only once it is whole, so that a run ended half-way (an
// interrupt, a full disk, the file-size limit) never leaves a truncated picture under
// the name of a good one. Where the file system can, it is written without any name
// (O_TMPFILE) and nothing at all is left behind, whatever ends the program; elsewhere
// under a hidden temporary name beside the target, as export writes.
class PendingFile {
 public:
  explicit PendingFile(std::string path) : path_(std::move(path)) {}
  ~PendingFile() { discard(); }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // "" when open for writing, else why not.
  std::string open() {
    const std::filesystem::path target(path_);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    std::string hidden(1, '.');  // appended to, not built with operator+: GCC 12 warns falsely there
    hidden.append(target.filename().string());
    hiddenBase_ = (std::filesystem::path(folder) / hidden).string();
    // Naming a nameless file goes through /proc/self/fd.
    int fd = ::access("/proc/self/fd", X_OK) == 0 ? ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666) : -1;
    if (fd < 0) {
      temp_ = hiddenBase_ + ".XXXXXX";
      fd = ::mkstemp(temp_.data());
      if (fd < 0) {
        temp_.clear();
        return std::strerror(errno);
      }
      // mkstemp makes the file private; the picture is as readable as any file the user makes.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      ::fchmod(fd, 0666 & ~mask);
    }
    stream_ = ::fdopen(fd, "wb");
    if (!stream_) {
      const int e = errno;
      ::close(fd);
      discard();
      return std::strerror(e);
    }
    return "";
  }
  FILE* stream() const { return stream_; }

  // Gives the whole file its name, in place of any file of that name. "" when done.
  std::string publish() {
    // A full disk may show only when the last buffer goes out.
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) return fail(errno ? errno : EIO);
    if (temp_.empty()) {
      // A name of its own first: linking cannot replace a file, a rename can.
      const std::string self = "/proc/self/fd/" + std::to_string(::fileno(stream_));
      for (int n = 0; temp_.empty(); ++n) {
        const std::string name = hiddenBase_ + "." + std::to_string(::getpid()) + "-" + std::to_string(n);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) temp_ = name;
        else if (errno != EEXIST) return fail(errno);
      }
    }
    const int closed = std::fclose(stream_);
    stream_ = nullptr;
    if (closed != 0) return fail(errno);
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) return fail(errno);
    temp_.clear();
    return "";
  }

 private:
  std::string fail(int error) {
    discard();
    return std::strerror(error);
  }
  void discard() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
  }

  std::string path_, hiddenBase_;
  std::string temp_;  // the file's temporary name, once it has one
  FILE* stream_ = nullptr;
};

// The PNG into `f`: "" when libpng took every row, else why not.
std::string WritePng(FILE* f, int width, int height, const std::function<void(int y, uint8_t* rgba)>& row) {
  std::vector<uint8_t> buffer(size_t(width) * 4);
  PngFailure failure;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    return "out of memory";
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return failure.message;
  }
  png_init_io(png, f);
  // Frames are written by the dozen: a fast zlib level and one filter keep the cost of a
  // frame near that of drawing it, at files a little larger than the smallest.
  png_set_compression_level(png, 2);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    row(y, buffer.data());
    png_write_row(png, buffer.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return "";
}

}  // namespace

std::string WritePngRgba(const std::string& path, int width, int height,
                         const std::function<void(int y, uint8_t* rgba)>& row) {
  if (path == "-") {
    // Standard output is neither named nor removed: what reached it has gone.
    std::string why = WritePng(stdout, width, height, row);
    if (why.empty() && (std::fflush(stdout) != 0 || std::ferror(stdout))) why = std::strerror(errno ? errno : EIO);
    return why;
  }
  PendingFile file(path);
  if (std::string why = file.open(); !why.empty()) return why;
  if (std::string why = WritePng(file.stream(), width, height, row); !why.empty()) return why;
  return file.publish();
}

}  // namespace anigif_tool
