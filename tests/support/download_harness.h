// One downloader of the platform's (its cache in a temporary folder), a loop on a virtual
// clock (timers never fire by themselves), and the notices of the transfer started last:
// what the download tests drive.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/loop/loop.h"
#include "host/net/downloader.h"
#include "support/temp_dir.h"

namespace test_support {

struct DownloadHarness {
  TempDir cache{"umbrex-net"};
  host::net::Settings settings;
  host::loop::VirtualClock clock;
  host::loop::MessageLoop loop{clock};
  // After the loop, so that it goes first: its worker never posts to a dead loop.
  std::shared_ptr<host::net::SystemDownloader> dl;
  std::vector<host::net::Notice> notices;
  std::vector<std::thread::id> threads;
  // Whether bodies offered to the cache are kept, as a reader that found them good does.
  bool keepOffers = true;

  explicit DownloadHarness(host::net::Settings s = {}) : settings(s) {
    if (settings.cacheDir.empty()) settings.cacheDir = (cache.path / "umbrex").string();
    dl = std::make_shared<host::net::SystemDownloader>(settings);
  }
  // Follows one transfer at a time: the notices of the one before are forgotten.
  uint64_t start(const std::string& url, uint32_t options = 0) {
    notices.clear();
    return dl->start(url, options, loop, [this](host::net::Notice& n) {
      threads.push_back(std::this_thread::get_id());
      if (keepOffers && n.cacheOffer) n.cacheOffer->keep();
      notices.push_back(n);
    });
  }
  bool ended() const {
    return !notices.empty() && (notices.back().kind == host::net::Notice::Kind::Complete ||
                                notices.back().status == host::net::kStatusError);
  }
  // Runs the loop until the transfer ends; false when it has not after `limit`.
  bool run(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ended() && std::chrono::steady_clock::now() < until) {
      loop.processPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ended();
  }
  // Waits until the worker holds no transfer, without running the loop.
  void drain() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (dl->activeTransfers() != 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const host::net::Notice& last() const { return notices.back(); }
  // Whether the transfer failed with `part` in its error.
  bool failedWith(const std::string& part) const {
    return last().kind == host::net::Notice::Kind::Progress && last().status == host::net::kStatusError &&
           last().error.find(part) != std::string::npos;
  }
};

}  // namespace test_support
