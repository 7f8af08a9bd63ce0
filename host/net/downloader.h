// host/net: the asynchronous downloader behind a user control's async read. Transfers run on
// one worker thread; every notice about them is posted to the requesting message loop and
// runs there, never on the worker. A cancelled transfer delivers nothing more, not even a
// notice that was already queued.
//
// A host program calls nothing here for a control's downloads (ucAniGIF's
// LoadAnimatedGIF_Remote): the platform's downloader (SystemDownloader: libcurl, or
// WinHTTP on Windows) is made on first use. To change its limits,
// Downloader::install(std::make_shared<SystemDownloader>(settings)) before the first
// download.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/loop/loop.h"

namespace host::net {

namespace transfer {
class Worker;
}

// Status codes carried by notices. 0 is the error status: a progress notice with it ends
// the read, and no completion follows.
enum Status : int32_t {
  kStatusError = 0,
  kStatusConnecting = 1,
  kStatusReceiving = 2,
  kStatusComplete = 3,
};

// Read option: when the network fails, complete with the last good body kept for the
// address in the user's cache folder. A body from the network becomes that copy only
// when the reader keeps the completion's cacheOffer, having found the body good. The copy
// also stands in for the network while it is fresh (Settings::freshFor), and when the
// server answers that it has not changed.
constexpr uint32_t kReadCachedIfNetFails = 0x80000;

struct Settings {
  std::chrono::milliseconds connectTimeout{10000};
  // A transfer that receives no byte for this long fails.
  std::chrono::milliseconds stallTimeout{30000};
  // A transfer that takes in less than lowSpeedBytesPerSecond on average over the last
  // lowSpeedWindow fails: a server that sends a byte now and then never resets a clock.
  int64_t lowSpeedBytesPerSecond = 1024;
  std::chrono::milliseconds lowSpeedWindow{30000};
  // No transfer lasts longer than this, redirects and all, however its bytes come.
  std::chrono::milliseconds totalTimeout{300000};
  // A transfer that takes in more than this fails, the moment it is passed: every byte
  // of every response counts, headers and all. A redirect's own page is never read.
  int64_t maxBytes = int64_t(64) << 20;
  int maxRedirects = 5;
  // Empty: $XDG_CACHE_HOME/umbrex, else ~/.cache/umbrex; on Windows
  // %LOCALAPPDATA%\Umbrex\cache.
  std::string cacheDir;
  // How long a kept copy is used without asking the server again, when the server said
  // nothing of it (Cache-Control: max-age=N says N seconds; no-cache or no-store, every
  // time). Never more than a day. Once it has passed, the server is asked whether the copy
  // changed, and the copy plays if not.
  std::chrono::seconds freshFor{600};
  // The copies kept there together stay within this; the least recently used go first.
  static constexpr int64_t kDefaultCacheMaxBytes = int64_t(256) << 20;
  int64_t cacheMaxBytes = kDefaultCacheMaxBytes;
};

// A body from the network under kReadCachedIfNetFails, written into the cache folder but
// not yet the address's copy. Dropped without keep(), it is removed and the previous copy
// stays. Any thread may keep or drop it.
class CacheOffer {
 public:
  virtual ~CacheOffer() = default;
  // Makes the body the address's offline copy, in place of the previous one. False when
  // it cannot be.
  virtual bool keep() = 0;
};

struct Notice {
  enum class Kind { Progress, Complete };
  Kind kind = Kind::Progress;
  int32_t status = kStatusConnecting;
  int64_t bytesRead = 0;
  int64_t bytesMax = -1;  // the announced length, -1 when the server gave none
  std::vector<uint8_t> value;  // the body, on completion
  bool fromCache = false;  // the copy kept for the address: fresh, not modified, or the network failed
  std::string error;  // what went wrong, with kStatusError
  // On a completion from the network under kReadCachedIfNetFails: the body, written
  // into the cache but not yet its copy. keep() it once the body has proved good;
  // dropped, it leaves the previous copy in place. Null when it could not be written.
  std::shared_ptr<CacheOffer> cacheOffer;
};

class Downloader {
 public:
  using Sink = std::function<void(Notice&)>;
  virtual ~Downloader() = default;

  // Starts reading `address` (http, https or file) and returns the transfer's id. Throws
  // host::Error when the address is malformed or of another scheme; nothing starts then.
  // `sink` runs on `loop`, once per notice, until the transfer ends or is cancelled.
  virtual uint64_t start(const std::string& address, uint32_t options, loop::MessageLoop& loop, Sink sink) = 0;
  // Call on the loop's thread. When it returns, no notice of the transfer will run (also
  // one already queued on the loop) and the worker no longer touches the loop for it.
  // Unknown ids, and those whose every notice has run, are ignored.
  virtual void cancel(uint64_t id) = 0;

  // The process-wide downloader: the one installed last, else a SystemDownloader with
  // the default settings, made on first use.
  static std::shared_ptr<Downloader> current();
  // Installs a downloader (null: back to the default) and returns the one it replaces.
  static std::shared_ptr<Downloader> install(std::shared_ptr<Downloader> downloader);
};

// The platform's downloader: libcurl's multi interface on Linux, WinHTTP's asynchronous
// requests on Windows, each driven from one worker thread.
class SystemDownloader : public Downloader {
 public:
  explicit SystemDownloader(Settings settings = {});
  ~SystemDownloader() override;
  SystemDownloader(const SystemDownloader&) = delete;
  SystemDownloader& operator=(const SystemDownloader&) = delete;

  uint64_t start(const std::string& address, uint32_t options, loop::MessageLoop& loop, Sink sink) override;
  void cancel(uint64_t id) override;
  const Settings& settings() const { return settings_; }
  // Transfers the worker still holds (finished and cancelled ones leave soon after).
  size_t activeTransfers() const;

 private:
  Settings settings_;
  std::unique_ptr<transfer::Worker> worker_;  // the platform's, made on the first start
};
#ifndef _WIN32
// Its name from before there was a Windows one.
using CurlDownloader = SystemDownloader;
#endif

// Removes this process's cache files of bodies not yet kept (one being written, an offer
// not yet kept or dropped) and refuses new offers from then on: for a program about to end
// by a signal, whose worker and queued notices will never drop theirs. The copies stay.
void DropCacheOffers();

// The folder option kReadCachedIfNetFails keeps bodies in, for the given settings.
std::string CacheFolder(const Settings& settings);

// Address rules, exposed for tests: the schemes a read may start with, and the redirects
// it may follow (http or https only, never from https down to http).
bool AddressAllowed(const std::string& address);
bool RedirectAllowed(const std::string& from, const std::string& to);

}  // namespace host::net
