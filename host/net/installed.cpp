// The process-wide downloader, the same on every platform.
#include <mutex>

#include "host/net/downloader.h"
#include "host/net/system.h"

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
  if (!d) d = MakeSystemDownloader();
  return d;
}

std::shared_ptr<Downloader> Downloader::install(std::shared_ptr<Downloader> downloader) {
  std::lock_guard lock(installedMutex);
  std::swap(Installed(), downloader);
  return downloader;
}

}  // namespace host::net
