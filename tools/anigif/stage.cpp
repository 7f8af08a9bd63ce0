#include "tools/anigif/stage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "host/error.h"
#include "host/net/downloader.h"

namespace anigif_tool {

namespace {

using host::net::Downloader;
using host::net::Notice;

// The shortest download the component judges at all.
constexpr size_t kShortestGif = 15;

bool StartsLikeGif(const std::string& head) {
  if (head.size() < 6) return false;
  std::string s = head.substr(0, 6);
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s == "gif87a" || s == "gif89a";
}

// What became of the transfers: the component reports a failed download only as an
// event without a reason, so the reason is taken from the downloader's own notices.
struct TransferReport {
  std::string error;     // the downloader's words for a failure
  int64_t received = -1; // bytes of a completed transfer
  std::string head;      // its first bytes
};

// The process's downloader, with every notice noted on its way to the control.
class ReportingDownloader : public Downloader {
 public:
  ReportingDownloader(std::shared_ptr<Downloader> inner, std::shared_ptr<TransferReport> report)
      : inner_(std::move(inner)), report_(std::move(report)) {}

  uint64_t start(const std::string& address, uint32_t options, host::loop::MessageLoop& loop, Sink sink) override {
    try {
      return inner_->start(address, options, loop, [report = report_, sink = std::move(sink)](Notice& n) {
        if (n.status == host::net::kStatusError) report->error = n.error.empty() ? "the transfer failed" : n.error;
        if (n.kind == Notice::Kind::Complete) {
          report->received = int64_t(n.value.size());
          report->head.assign(n.value.begin(), n.value.begin() + std::min<ptrdiff_t>(6, ptrdiff_t(n.value.size())));
        }
        sink(n);
      });
    } catch (const host::Error& e) {
      report_->error = e.description();
      throw;
    }
  }
  void cancel(uint64_t id) override { inner_->cancel(id); }

 private:
  std::shared_ptr<Downloader> inner_;
  std::shared_ptr<TransferReport> report_;
};

// Why a file the component did not load is no animation. The load has already failed;
// this only finds the words for it.
std::string WhyFileFails(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT ? "no such file" : std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory, not a GIF file";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_size == 0) return "empty file, not a GIF";
  if (st.st_size >= (int64_t(1) << 31)) return "too large: files of 2 GiB or more are not loaded";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  char head[6] = {};
  const ssize_t n = read(fd, head, sizeof head);
  const int readErrno = errno;
  close(fd);
  if (n < 0) return std::strerror(readErrno);
  if (!StartsLikeGif(std::string(head, size_t(n)))) return "not a GIF: it does not start with GIF87a or GIF89a";
  return "damaged GIF: no frame could be decoded";
}

std::string WhyDownloadFails(const TransferReport& r, bool completed) {
  if (!r.error.empty()) return "download failed: " + r.error;
  if (r.received >= 0 && size_t(r.received) < kShortestGif)
    return "not a GIF: the download is only " + std::to_string(r.received) + " bytes long";
  if (r.received >= 0 && !StartsLikeGif(r.head)) return "not a GIF: it does not start with GIF87a or GIF89a";
  if (completed || r.received >= 0) return "damaged GIF: no frame could be decoded";
  return "download failed";
}

std::string LoadRemote(anigif::ucAniGIF& gif, host::loop::MessageLoop& loop, const std::string& address) {
  auto report = std::make_shared<TransferReport>();
  const auto previous =
      Downloader::install(std::make_shared<ReportingDownloader>(std::make_shared<host::net::CurlDownloader>(), report));
  const auto complete = gif.RemoteLoadComplete;
  const auto failure = gif.RemoteLoadFailure;
  bool completed = false, failed = false;
  gif.RemoteLoadComplete = [&](float, float, bool&) { completed = true; };
  gif.RemoteLoadFailure = [&] { failed = true; };
  gif.LoadAnimatedGIF_Remote(address);
  // The load follows the completion event within the same notice, so once the event
  // has come the outcome is known. The downloader's limits bound the wait: a transfer
  // slower than its low-speed limit (1 KiB/s over 30 s) fails then, and none outlasts
  // its overall limit (5 minutes), however its bytes come.
  while (!completed && !failed && !loop.quitting()) {
    loop.processPending();
    if (!completed && !failed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  gif.RemoteLoadComplete = complete;
  gif.RemoteLoadFailure = failure;
  Downloader::install(previous);
  if (loop.quitting() && !completed && !failed) return "interrupted";
  if (!failed && gif.FrameCount() > 0) return "";
  return WhyDownloadFails(*report, completed);
}

}  // namespace

bool IsAddress(const std::string& source) {
  std::string scheme = source.substr(0, std::min<size_t>(source.size(), 8));
  for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
  return scheme.rfind("http://", 0) == 0 || scheme.rfind("https://", 0) == 0;
}

std::string Load(anigif::ucAniGIF& gif, host::loop::MessageLoop& loop, const std::string& source) {
  if (IsAddress(source)) return LoadRemote(gif, loop, source);
  if (gif.LoadAnimatedGIF_File(source)) return "";
  return WhyFileFails(source);
}

Stage::Stage() : display_(16, 16), loop_(clock_) {
  // The tool reads the form's back buffer: a picture of what it presented would be one
  // more copy of every pixel.
  display_.keepNoPicture();
  anigif::ucAniGIF::Register();
  host::forms::FormDesign design;
  design.name = "anigif";
  design.backColor = 0x000000;
  host::forms::ControlDesign control;
  control.kind = host::forms::ControlKind::User;
  control.userType = "ucAniGIF";
  control.name = kControlName;
  control.width = control.height = 16 * 15;
  design.controls.push_back(control);
  form_ = std::make_unique<host::forms::Form>(design, display_, loop_);
  form_->load();
  gif_ = &host::forms::UserControlInstance<anigif::ucAniGIF>(*form_, kControlName);
  // Every frame decoded during the load: the tool steps through them at once.
  gif_->DelayAnimation(0);
}

Stage::~Stage() = default;

void Stage::fit(int widthPx, int heightPx) {
  host::forms::Control& site = *form_->control(kControlName);
  const int32_t twips = int32_t(std::lround(form_->twipsPerPixel()));
  site.move(0, 0, widthPx * twips, heightPx * twips);
  const host::gdi::Rect r = site.pixelRect();
  width_ = std::max(r.right - r.left, 1);
  height_ = std::max(r.bottom - r.top, 1);
  display_.resize(width_, height_);
  form_->processPendingMessages();
}

void Stage::readRow(int y, uint32_t* out) const {
  const host::gdi::BitmapView& b = form_->backBuffer();
  const int w = y < b.height ? std::min(width_, b.width) : 0;
  const auto* row = w > 0 ? reinterpret_cast<const uint32_t*>(b.row(y)) : nullptr;
  for (int x = 0; x < w; ++x) out[x] = row[x] & 0x00FFFFFF;
  std::fill(out + w, out + width_, 0u);
}

}  // namespace anigif_tool
