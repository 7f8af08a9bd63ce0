// The platform's downloader (libcurl on Linux, WinHTTP on Windows) against the same bare
// server on loopback: the same bodies, failures, redirect rules, limits, cancellations and
// offline copies on every platform. test_downloader.cpp holds the Linux-only cases
// (a real HTTP library's server, TLS, FIFOs).
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "host/error.h"
#include "host/net/downloader.h"
#include "support/bare_http_server.h"
#include "support/download_harness.h"
#include "support/temp_dir.h"

namespace host::net {
namespace {

using namespace std::chrono_literals;
using test_support::BareHttpServer;
using Harness = test_support::DownloadHarness;
using test_support::TempDir;
namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 31 + seed);
  return v;
}

// A file address for a local path, its bytes percent-encoded where an address needs it.
std::string FileUrl(const fs::path& p) {
  const std::u8string u8 = p.generic_u8string();
  std::string out = "file://";
  if (u8.empty() || u8[0] != u8'/') out += '/';
  for (const char8_t c8 : u8) {
    const auto c = static_cast<unsigned char>(c8);
    if (std::isalnum(c) || std::strchr("/:-._~", c)) {
      out += char(c);
    } else {
      static const char digits[] = "0123456789ABCDEF";
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

TEST(SystemDownloader, DeliversTheBodyOnTheLoopsThreadAfterProgress) {
  BareHttpServer server;
  const auto body = Bytes(3 << 20);
  server.serve("/a.gif", body);
  server.start();
  Harness h;
  h.start(server.url("/a.gif"));
  ASSERT_TRUE(h.run());
  ASSERT_EQ(h.last().kind, Notice::Kind::Complete) << h.last().error;
  EXPECT_EQ(h.last().value, body);
  EXPECT_EQ(h.last().bytesRead, int64_t(body.size()));
  EXPECT_EQ(h.last().bytesMax, int64_t(body.size()));
  EXPECT_FALSE(h.last().fromCache);
  for (auto id : h.threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(h.notices.front().status, kStatusConnecting);
  for (size_t i = 0; i + 1 < h.notices.size(); ++i) EXPECT_EQ(h.notices[i].kind, Notice::Kind::Progress);
}

TEST(SystemDownloader, OutcomesOfStatusesRedirectsAndTheCap) {
  BareHttpServer server;
  const auto body = Bytes(5000, 7);
  server.serve("/dir/gif", body);
  server.status("/missing", 404);
  server.status("/broken", 500);
  server.serve("/big", Bytes(300 * 1024));  // announces a length over the cap
  for (int i = 1; i <= 6; ++i)
    server.redirect("/hop" + std::to_string(i), i == 1 ? "/dir/gif" : "/hop" + std::to_string(i - 1));
  server.redirect("/loop", "/loop");
  server.redirect("/absolute", server.url("/dir/gif"));
  server.redirect("/dir/relative", "gif");
  server.redirect("/dir/up", "../dir/./gif");
  server.redirect("/to-file", "file:///etc/passwd");
  server.redirect("/to-ftp", "ftp://127.0.0.1/a.gif");
  server.route("/nowhere", [](BareHttpServer::Connection& c) { c.send(BareHttpServer::Head(302, "Content-Length: 0\r\n")); });
  server.start();
  struct Case {
    std::string path;
    std::string error;  // part of the failure's text; empty: the body
  };
  const Case cases[] = {
      {"/dir/gif", ""},        {"/hop5", ""},  // five redirects are allowed
      {"/absolute", ""},       {"/dir/relative", ""},
      {"/dir/up", ""},         {"/hop6", "redirects"},
      {"/loop", "redirects"},  {"/to-file", "refused"},
      {"/to-ftp", "refused"},  {"/nowhere", "without a location"},
      {"/missing", "404"},     {"/broken", "500"},
      {"/big", "longer than"},
  };
  Settings s;
  s.maxBytes = 256 * 1024;
  Harness h(s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    h.start(server.url(c.path));
    ASSERT_TRUE(h.run());
    if (c.error.empty()) {
      ASSERT_EQ(h.last().kind, Notice::Kind::Complete) << h.last().error;
      EXPECT_EQ(h.last().value, body);
    } else {
      EXPECT_TRUE(h.failedWith(c.error)) << h.last().error;
    }
  }
  for (const char* address : {"ftp://127.0.0.1/a.gif", "a.gif", "http:/a.gif", "http://a b/", ""}) {
    SCOPED_TRACE(address);
    EXPECT_THROW(h.start(address), Error);
  }
}

// Neither an endless body, endless headers nor a redirect's endless page is read past the
// cap: the first two fail there (the headers on our cap, not on a limit of the transport's
// own), the last is followed once its headers are in. WinHTTP hands over the headers only
// whole, so there its own limit alone bounds them (under Wine, nothing does).
TEST(SystemDownloader, EndlessBodiesStopAtTheCapAndEndlessRedirectPagesAreNotRead) {
  const auto body = Bytes(5000, 7);
  Settings s;
  s.maxBytes = 40 * 1024;
#ifdef _WIN32
  const char* kinds[] = {"body", "redirect"};
#else
  const char* kinds[] = {"body", "headers", "redirect"};
#endif
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    const bool redirect = kind == std::string("redirect");
    BareHttpServer server;
    server.serve("/gif", body);
    if (kind == std::string("headers")) server.endlessHeaders("/endless");
    else server.endless("/endless", redirect ? "/gif" : "");
    server.start();
    Harness h(s);
    h.start(server.url("/endless"));
    ASSERT_TRUE(h.run());
    if (redirect) {
      ASSERT_EQ(h.last().kind, Notice::Kind::Complete) << h.last().error;
      EXPECT_EQ(h.last().value, body);
    } else {
      EXPECT_TRUE(h.failedWith("longer than")) << h.last().error;
    }
    h.drain();
    server.stop();
    // The server learns of the closed connection within a few socket buffers.
    EXPECT_LT(server.provided.load(), size_t(32) << 20);
  }
}

// A body that stops coming fails on the stall timeout; one or headers that come a
// little at a time on the low-speed limit; one fast enough but never finished on the
// overall one.
TEST(SystemDownloader, StalledAndTricklingTransfersFailWithinTheirLimits) {
  BareHttpServer server;
  server.stall("/stall", Bytes(100), 10000);
  server.drip("/drip", Bytes(100000), 20ms);  // 50 bytes a second
  server.dripHeaders("/headers", 20ms);
  server.start();
  Settings stall;
  stall.stallTimeout = 400ms;
  Settings slow;
  slow.lowSpeedWindow = 400ms;
  Settings longer;
  longer.lowSpeedBytesPerSecond = 10;
  longer.lowSpeedWindow = 200ms;
  longer.totalTimeout = 600ms;
  struct Case {
    const char* path;
    Settings settings;
    std::chrono::milliseconds limit;
    std::string error;
  };
  const Case cases[] = {
      {"/stall", stall, stall.stallTimeout, "no data for 400 ms"},
      {"/drip", slow, slow.lowSpeedWindow, "slower than 1024 bytes a second"},
      {"/headers", slow, slow.lowSpeedWindow, "slower than 1024 bytes a second"},
      {"/drip", longer, longer.totalTimeout, "not finished within 600 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (" " + c.error));
    Harness h(c.settings);
    const auto t0 = std::chrono::steady_clock::now();
    h.start(server.url(c.path));
    ASSERT_TRUE(h.run(5s));
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    EXPECT_TRUE(h.failedWith(c.error)) << h.last().error;
    EXPECT_GE(elapsed, c.limit);
    EXPECT_LT(elapsed, c.limit + 2s);
  }
}

TEST(SystemDownloader, ACancelledReadDeliversNothingEvenWhatWasAlreadyQueued) {
  BareHttpServer server;
  server.serve("/a.gif", Bytes(1000));
  server.stall("/slow", Bytes(10), 1000);
  server.start();
  Harness h;
  const uint64_t done = h.start(server.url("/a.gif"));
  h.drain();
  h.dl->cancel(done);
  const uint64_t slow = h.start(server.url("/slow"));
  std::this_thread::sleep_for(100ms);
  h.dl->cancel(slow);
  h.dl->cancel(slow + 1000);  // unknown ids are ignored
  server.release();
  h.drain();
  h.loop.processPending();
  EXPECT_TRUE(h.notices.empty());
  EXPECT_EQ(h.dl->activeTransfers(), 0u);
}

TEST(SystemDownloader, FileAddressesReadRegularFilesUnderAnyName) {
  TempDir dir{"umbrex-net"};
  const auto body = Bytes(2000);
  const fs::path folder = dir.path / fs::path(u8"Zo\u00eb's GIFs");
  fs::create_directories(folder);
  std::ofstream(folder / "a b.gif", std::ios::binary).write(reinterpret_cast<const char*>(body.data()), long(body.size()));
  Harness h;
  h.start(FileUrl(folder / "a b.gif"));
  ASSERT_TRUE(h.run());
  ASSERT_EQ(h.last().kind, Notice::Kind::Complete) << h.last().error << " " << FileUrl(folder / "a b.gif");
  EXPECT_EQ(h.last().value, body);
  for (const fs::path& p : {folder, folder / "missing.gif"}) {
    SCOPED_TRACE(p.string());
    h.start(FileUrl(p));
    ASSERT_TRUE(h.run(3s));
    EXPECT_EQ(h.last().status, kStatusError);
  }
}

// The network letting a read down (a body cut off, the server gone) falls back to the
// last good body kept for the address; a definite answer (404) does not, and a body the
// reader did not keep (a captive portal's page) leaves the previous copy.
TEST(SystemDownloader, TheCacheServesTheLastGoodBodyWhenTheNetworkFails) {
  const auto good = Bytes(40000, 3), portal = Bytes(3000, 6);
  std::atomic<bool> broken{false};
  Settings s;
  s.freshFor = 0s;  // every read asks the server
  Harness h(s);
  std::string cut, missing, portalled;
  {
    BareHttpServer server;
    auto body = [](BareHttpServer::Connection& c, const std::vector<uint8_t>& b, size_t sent) {
      c.send(BareHttpServer::Head(200, "Content-Length: " + std::to_string(b.size()) + "\r\n")) &&
          c.send(b.data(), sent);
    };
    server.route("/cut", [&](auto& c) { body(c, good, broken ? good.size() / 2 : good.size()); });
    server.route("/missing", [&](auto& c) {
      if (broken) c.send(BareHttpServer::Head(404, "Content-Length: 0\r\n"));
      else body(c, good, good.size());
    });
    server.route("/portal", [&](auto& c) { body(c, broken ? portal : good, broken ? portal.size() : good.size()); });
    server.start();
    cut = server.url("/cut"), missing = server.url("/missing"), portalled = server.url("/portal");
    for (const auto& address : {cut, missing, portalled}) {
      h.start(address, kReadCachedIfNetFails);
      ASSERT_TRUE(h.run());
      ASSERT_EQ(h.last().value, good) << h.last().error;
    }
    broken = true;
    h.start(cut, kReadCachedIfNetFails);
    ASSERT_TRUE(h.run());
    EXPECT_TRUE(h.last().fromCache) << h.last().error;
    EXPECT_EQ(h.last().value, good);
    h.start(missing, kReadCachedIfNetFails);
    ASSERT_TRUE(h.run());
    EXPECT_TRUE(h.failedWith("404")) << h.last().error;
    h.keepOffers = false;
    h.start(portalled, kReadCachedIfNetFails);
    ASSERT_TRUE(h.run());
    EXPECT_EQ(h.last().value, portal);
    EXPECT_NE(h.last().cacheOffer, nullptr);
    h.notices.clear();  // the last hold on the offer
  }
  // The server is gone: the portal's page never became the copy.
  h.start(portalled, kReadCachedIfNetFails);
  ASSERT_TRUE(h.run());
  EXPECT_TRUE(h.last().fromCache);
  EXPECT_EQ(h.last().value, good);
  h.start(portalled);  // without the option the failure shows
  ASSERT_TRUE(h.run());
  EXPECT_EQ(h.last().status, kStatusError);
}

// A kept copy stands in for the network: while it is fresh no request is made, and once
// it is not, the server is asked with the copy's validators and its 304 plays the copy,
// which is neither written again nor offered. A body equal to the copy is not written
// either. The server's Cache-Control decides how long a copy is fresh.
TEST(SystemDownloader, AKeptCopyIsUsedWhileFreshAndAfterA304WithoutBeingWrittenAgain) {
  const auto body = Bytes(30000, 9);
  struct Route {
    const char* path;
    std::string head;  // header lines of the 200 answer
    std::string validator;  // the request header that carries the copy's validator
    bool againFromCopy = true;  // the second read completes with the copy
  };
  const Route routes[] = {
      {"/etag", "ETag: \"v1\"\r\nCache-Control: no-cache\r\n", "If-None-Match"},
      {"/dated", "Last-Modified: Tue, 01 Dec 2026 10:00:00 GMT\r\nCache-Control: max-age=0\r\n", "If-Modified-Since"},
      {"/plain", "Cache-Control: no-store\r\n", "", false},
      {"/fresh", "ETag: \"v1\"\r\nCache-Control: public, max-age=3600\r\n", ""},
      {"/silent", "", ""},  // says nothing: fresh for the settings' time
  };
  BareHttpServer server;
  std::mutex m;
  std::map<std::string, std::vector<std::string>> asked;  // per path, the validator each request sent
  for (const Route& r : routes) {
    server.route(r.path, [&, r](BareHttpServer::Connection& c) {
      std::string sent = r.validator.empty() ? "" : c.header(r.validator);
      {
        std::lock_guard lock(m);
        asked[r.path].push_back(sent);
      }
      if (!sent.empty()) c.send(BareHttpServer::Head(304, r.head));
      else c.send(BareHttpServer::Head(200, r.head + "Content-Length: " + std::to_string(body.size()) + "\r\n")) &&
               c.send(body.data(), body.size());
    });
  }
  server.start();
  Harness h;
  const auto read = [&](const char* path, uint32_t options = kReadCachedIfNetFails) {
    h.start(server.url(path), options);
    EXPECT_TRUE(h.run());
    EXPECT_EQ(h.last().kind, Notice::Kind::Complete) << h.last().error;
    EXPECT_EQ(h.last().value, body);
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(r.path);
    read(r.path);
    EXPECT_FALSE(h.last().fromCache);
    EXPECT_NE(h.last().cacheOffer, nullptr);  // the first body is written
    read(r.path);
    EXPECT_EQ(h.last().fromCache, r.againFromCopy);
    EXPECT_EQ(h.last().cacheOffer, nullptr) << "an unchanged copy was written again";
  }
  read("/fresh", 0);  // without the cache, every read asks
  // A copy that is no longer fresh is asked about with its validator; one still fresh
  // is not asked about at all; one without validators is fetched whole, not rewritten.
  std::lock_guard lock(m);
  EXPECT_EQ(asked["/etag"], (std::vector<std::string>{"", "\"v1\""}));
  EXPECT_EQ(asked["/dated"], (std::vector<std::string>{"", "Tue, 01 Dec 2026 10:00:00 GMT"}));
  EXPECT_EQ(asked["/plain"].size(), 2u);
  EXPECT_EQ(asked["/fresh"].size(), 2u);
  EXPECT_EQ(asked["/silent"].size(), 1u);
}

// A server whose certificate no store trusts: the read fails, saying why. The Windows
// run's script serves one and gives its address here (UMBREX_UNTRUSTED_HTTPS); the Linux
// build makes its own in test_downloader.cpp.
TEST(SystemDownloader, AnUntrustedCertificateFailsTheRead) {
  const char* address = std::getenv("UMBREX_UNTRUSTED_HTTPS");
  if (!address || !*address) GTEST_SKIP() << "no untrusted https server given (UMBREX_UNTRUSTED_HTTPS)";
  Harness h;
  h.start(address);
  ASSERT_TRUE(h.run());
  EXPECT_TRUE(h.failedWith("certificate")) << h.last().error;
}

}  // namespace
}  // namespace host::net
