// The process-wide downloader and SystemDownloader's own members, the same on every
// platform; the platform's part is its worker (transfer.h, MakeWorker).
#include <mutex>

#include "host/net/downloader.h"
#include "host/net/transfer.h"

namespace host::net {

namespace {
std::mutex installedMutex;
std::shared_ptr<Downloader>& Installed() {
  static std::shared_ptr<Downloader> installed;
  return installed;
}
}  // namespace

std::shared_ptr<Downloader> Downloader::current() {
  std::lock_guard lock(installedMutex);
  auto& d = Installed();
  if (!d) d = std::make_shared<SystemDownloader>();
  return d;
}

std::shared_ptr<Downloader> Downloader::install(std::shared_ptr<Downloader> downloader) {
  std::lock_guard lock(installedMutex);
  std::swap(Installed(), downloader);
  return downloader;
}

SystemDownloader::SystemDownloader(Settings settings) : settings_(std::move(settings)) {}

SystemDownloader::~SystemDownloader() = default;

uint64_t SystemDownloader::start(const std::string& address, uint32_t options, loop::MessageLoop& loop, Sink sink) {
  if (!worker_) worker_ = transfer::MakeWorker(settings_);
  auto t = worker_->make();
  transfer::Prepare(*t, address, options, loop, std::move(sink));
  worker_->submit(t);
  return t->id;
}

void SystemDownloader::cancel(uint64_t id) {
  if (worker_) worker_->cancel(id);
}

size_t SystemDownloader::activeTransfers() const { return worker_ ? worker_->active() : 0; }

}  // namespace host::net
