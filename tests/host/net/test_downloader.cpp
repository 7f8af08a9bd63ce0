// The downloader against a real HTTP server on loopback: bodies, failures, the address
// and redirect rules, stalls, the size cap, cancellation and the offline cache.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/error.h"
#include "host/net/cache.h"
#include "host/net/downloader.h"
#include "support/download_harness.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace {

using namespace host::net;
using test_support::LoopbackServer;
using test_support::TempDir;
using Harness = test_support::DownloadHarness;
namespace fs = std::filesystem;

// Builds an n-byte pattern from the index and seed, wrapping mod 256, so bodies of different sizes
// or seeds differ and a truncated or shifted body fails the comparison.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> v(n);
  // With seed 1, bytes 0, 1 and 2 are 1, 32 and 63; byte 9 is 280, which wraps to 24.
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 31 + seed);
  return v;
}


// A plain 300000-byte read must finish with a Complete notice carrying the whole body, on the
// thread that runs the loop.
TEST(Downloader, DeliversTheBodyOnTheLoopsThreadWithItsLength) {
  LoopbackServer server;
  const auto body = Bytes(300000);
  server.serve("/a.gif", body);
  server.start();
  Harness h;
  h.start(server.url("/a.gif"));
  ASSERT_TRUE(h.run());
  EXPECT_EQ(h.last().kind, Notice::Kind::Complete);
  EXPECT_EQ(h.last().status, kStatusComplete);
  EXPECT_EQ(h.last().value, body);
  // At completion both counters equal the body's 300000 bytes.
  EXPECT_EQ(h.last().bytesRead, 300000);
  EXPECT_EQ(h.last().bytesMax, 300000);
  EXPECT_FALSE(h.last().fromCache);
  // The test thread drives the loop, so every recorded callback thread must be this one.
  for (auto id : h.threads) EXPECT_EQ(id, std::this_thread::get_id());
  // Only the last notice completes; the ones before it report progress.
  for (size_t i = 0; i + 1 < h.notices.size(); ++i) EXPECT_EQ(h.notices[i].kind, Notice::Kind::Progress);
}

TEST(Downloader, OutcomesOfStatusesRedirectsAndTheCap) {
  LoopbackServer server;
  const auto body = Bytes(5000, 7);
  server.serve("/gif", body);
  server.status("/missing", 404);
  server.status("/broken", 500);
  // 300 * 1024 is 307200 bytes, above the 262144-byte cap set below.
  server.serve("/big", Bytes(300 * 1024));  // announces a length over the cap
  // /hop1 redirects to /gif and each /hopN to /hop(N-1), so /hopN needs N redirects: /hop5 takes
  // five, /hop6 takes six.
  for (int i = 1; i <= 6; ++i) server.redirect("/hop" + std::to_string(i), i == 1 ? "/gif" : "/hop" + std::to_string(i - 1));
  // A self-redirect never ends, so it fails on the same redirect count as /hop6.
  server.redirect("/loop", "/loop");
  server.redirect("/absolute", server.url("/gif"));
  // A redirect off the web is expected to be refused, not followed.
  server.redirect("/to-file", "file:///etc/passwd");
  server.start();

  struct Case {
    std::string path;
    bool ok;
    std::string error;  // part of the failure's text
  };
  const Case cases[] = {
      {"/gif", true, ""},
      {"/hop5", true, ""},  // five redirects are allowed
      {"/absolute", true, ""},
      {"/hop6", false, "redirects"},
      {"/loop", false, "redirects"},
      {"/to-file", false, "refused"},
      {"/missing", false, "404"},
      {"/broken", false, "500"},
      {"/big", false, "longer than"},
  };
  Settings s;
  // 256 * 1024 = 262144 bytes.
  s.maxBytes = 256 * 1024;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A fresh harness per case keeps last() to this case's notices.
    Harness h(s);
    h.start(server.url(c.path));
    ASSERT_TRUE(h.run());
    if (c.ok) {
      EXPECT_EQ(h.last().kind, Notice::Kind::Complete);
      EXPECT_EQ(h.last().value, body);
    } else {
      // A failure arrives as a Progress notice with the error status, never as Complete.
      EXPECT_EQ(h.last().kind, Notice::Kind::Progress);
      EXPECT_EQ(h.last().status, kStatusError);
      // Only part of the text is matched, so wording around it may change.
      EXPECT_NE(h.last().error.find(c.error), std::string::npos) << h.last().error;
    }
  }
}

// An endless body has no length to check up front, so the cap must stop it while reading.
TEST(Downloader, AnEndlessBodyStopsAtTheCapNotAtItsEnd) {
  LoopbackServer server;
  server.endless("/endless");
  server.start();
  Settings s;
  s.maxBytes = 256 * 1024;
  Harness h(s);
  h.start(server.url("/endless"));
  ASSERT_TRUE(h.run());
  EXPECT_EQ(h.last().status, kStatusError);
  EXPECT_NE(h.last().error.find("longer than"), std::string::npos) << h.last().error;
  // Checked after draining; 32 << 20 is 32 MiB, over a hundred times the 256 KiB cap, leaving room
  // for socket buffers but not a full read.
  h.drain();
  // The server learns of the closed connection within a few socket buffers.
  EXPECT_LT(server.provided.load(), size_t(32) << 20);
}

// A redirect's own page is never the body: it is left unread once the headers are in,
// however much of it the server would send.
TEST(Downloader, ARedirectWithAnEndlessPageIsFollowedWithoutReadingIt) {
  LoopbackServer server;
  const auto body = Bytes(5000, 7);
  server.serve("/gif", body);
  // The redirect's own page never ends; completing at all shows it was not read to its end.
  server.endlessRedirect("/endless-302", "/gif");
  server.start();
  Settings s;
  s.maxBytes = 256 * 1024;
  Harness h(s);
  h.start(server.url("/endless-302"));
  ASSERT_TRUE(h.run());
  // The error text is printed so a failure shows why the read did not complete.
  EXPECT_EQ(h.last().kind, Notice::Kind::Complete) << h.last().error;
  EXPECT_EQ(h.last().value, body);
  h.drain();
  EXPECT_LT(server.provided.load(), size_t(32) << 20);
}

TEST(Downloader, ABodyThatStopsComingFailsAfterTheStallTimeout) {
  LoopbackServer server;
  server.stall("/slow", Bytes(100), 10000);
  server.start();
  Settings s;
  // 400 ms without a byte ends the read.
  s.stallTimeout = std::chrono::milliseconds(400);
  Harness h(s);
  const auto t0 = std::chrono::steady_clock::now();
  h.start(server.url("/slow"));
  ASSERT_TRUE(h.run());
  const auto elapsed = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(h.last().status, kStatusError);
  EXPECT_NE(h.last().error.find("no data"), std::string::npos) << h.last().error;
  // Elapsed time must be at least the timeout and well under the 5-second bound below.
  EXPECT_GE(elapsed, std::chrono::milliseconds(400));
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

// A server that keeps sending a little keeps no read alive: a body or headers that come
// a little at a time fail on the low-speed limit, a body fast enough but never finished
// on the overall one. The stall timeout, which every byte restarts, catches neither.
TEST(Downloader, TricklingTransfersFailWithinTheirLimits) {
  using namespace std::chrono_literals;
  LoopbackServer server;
  server.drip("/drip", Bytes(100000), 20ms);  // 50 bytes a second
  server.start();
  // A raw server that sends a status line and then one header line every 20 ms, never ending the
  // headers, until stopping is set or a send fails.
  test_support::RawLoopback headers([](int fd, const std::atomic<bool>& stopping) {
    char request[4096];
    // One recv reads the request; a closed or failed connection ends the handler without
    // answering.
    if (::recv(fd, request, sizeof request, 0) <= 0) return;
    if (!test_support::RawLoopback::send(fd, "HTTP/1.1 200 OK\r\n")) return;
    while (!stopping && test_support::RawLoopback::send(fd, "X-Wait: a\r\n")) std::this_thread::sleep_for(20ms);
  });
  // Only the window is set; the rate stays at its default, which the expected text gives as 1024
  // bytes a second, far above the drip's 50.
  Settings slow;
  slow.lowSpeedWindow = 400ms;
  Settings longer;
  // 10 bytes a second is below the drip's 50, so the low-speed limit never fires and the 600 ms
  // total is what ends the read.
  longer.lowSpeedBytesPerSecond = 10;
  longer.lowSpeedWindow = 200ms;
  longer.totalTimeout = 600ms;
  struct Case {
    const char* what;
    std::string url;
    Settings settings;
    std::chrono::milliseconds limit;
    std::string error;
  };
  const Case cases[] = {
      {"a body a byte at a time", server.url("/drip"), slow, slow.lowSpeedWindow, "slower than 1024 bytes a second"},
      {"headers a line at a time", headers.url("/"), slow, slow.lowSpeedWindow, "slower than 1024 bytes a second"},
      {"a body that takes too long", server.url("/drip"), longer, longer.totalTimeout, "not finished within 600 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h(c.settings);
    const auto t0 = std::chrono::steady_clock::now();
    h.start(c.url);
    // A 5-second bound on the loop keeps a limit that never fires from hanging the test.
    ASSERT_TRUE(h.run(5s));
    const auto elapsed = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(h.last().status, kStatusError);
    EXPECT_NE(h.last().error.find(c.error), std::string::npos) << h.last().error;
    // Each case must end no sooner than its limit and within 2 seconds after it.
    EXPECT_GE(elapsed, c.limit);
    EXPECT_LT(elapsed, c.limit + 2s);
  }
}

// Scheme checks ignore case: HTTPS is accepted, and a host-less path or bare host name is not an
// address.
TEST(Downloader, OnlyHttpHttpsAndFileAddressesStart) {
  const std::pair<std::string, bool> cases[] = {
      {"http://127.0.0.1:1/a.gif", true},
      {"HTTPS://example.org/a.gif", true},
      {"file:///tmp/a.gif", true},
      {"ftp://127.0.0.1/a.gif", false},
      {"gopher://127.0.0.1/a.gif", false},
      {"javascript:alert(1)", false},
      {"/tmp/a.gif", false},
      {"example.org/a.gif", false},
      {"", false},
  };
  Harness h;
  for (const auto& [address, allowed] : cases) {
    SCOPED_TRACE(address);
    // Allowed addresses are only checked, never started; port 1 need not answer.
    EXPECT_EQ(AddressAllowed(address), allowed);
    if (!allowed) {
      // A refused address throws from start itself instead of sending an error notice.
      EXPECT_THROW(h.start(address), host::Error);
    }
  }
}

TEST(Downloader, RedirectsStayOnTheWebAndNeverLeaveHttps) {
  // Moving up to https, or staying on http, is allowed across hosts.
  EXPECT_TRUE(RedirectAllowed("http://a/x", "https://b/y"));
  EXPECT_TRUE(RedirectAllowed("http://a/x", "http://b/y"));
  EXPECT_TRUE(RedirectAllowed("https://a/x", "https://b/y"));
  // Dropping from https to http is refused even on the same host and path.
  EXPECT_FALSE(RedirectAllowed("https://a/x", "http://a/x"));
  EXPECT_FALSE(RedirectAllowed("http://a/x", "file:///etc/passwd"));
  EXPECT_FALSE(RedirectAllowed("http://a/x", "ftp://a/x"));
}

TEST(Downloader, ACancelledReadDeliversNothingEvenWhatWasAlreadyQueued) {
  LoopbackServer server;
  server.serve("/a.gif", Bytes(1000));
  server.stall("/slow", Bytes(10), 1000);
  server.start();
  Harness h;
  // Finished on the worker, its notices queued on the loop but not yet run.
  const uint64_t done = h.start(server.url("/a.gif"));
  // Draining lets /a.gif finish while its notices stay queued on the loop.
  h.drain();
  // Cancelling a finished read must still suppress its queued notices.
  h.dl->cancel(done);
  // In flight.
  const uint64_t slow = h.start(server.url("/slow"));
  // 50 ms lets the stalled read get under way before it is cancelled.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  h.dl->cancel(slow);
  // Letting the stalled response go on checks that its later bytes reach no callback.
  server.release();
  h.drain();
  // Running everything queued proves neither cancelled read left a notice behind.
  h.loop.processPending();
  EXPECT_TRUE(h.notices.empty());
  // Both cancelled reads must also have released their transfers.
  EXPECT_EQ(h.dl->activeTransfers(), 0u);
}

TEST(Downloader, FileAddressesReadRegularFilesOnly) {
  TempDir dir{"umbrex-net"};
  const auto body = Bytes(2000);
  // The space in the name checks that a %20 in a file address is decoded back to it.
  const fs::path file = dir.path / "a b.gif";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(body.data()), long(body.size()));
  const fs::path fifo = dir.path / "fifo";
  // 0600 leaves the FIFO readable and writable by the test's user only.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  Harness ok;
  ok.start("file://" + (dir.path / "a%20b.gif").string());
  ASSERT_TRUE(ok.run());
  EXPECT_EQ(ok.last().value, body);
  // A FIFO without a writer would block a plain open for ever.
  for (const fs::path& p : {fifo, dir.path, dir.path / "missing"}) {
    SCOPED_TRACE(p);
    Harness h;
    h.start("file://" + p.string());
    // The 3-second bound turns a blocked open into a failed run instead of a hang.
    ASSERT_TRUE(h.run(std::chrono::seconds(3)));
    EXPECT_EQ(h.last().status, kStatusError);
  }
}

TEST(Downloader, TheCacheServesTheLastGoodBodyWhenTheNetworkFails) {
  const auto body = Bytes(40000, 3);
  Harness h;
  std::string address;
  {
    LoopbackServer server;
    server.serve("/a.gif", body);
    server.cutOff("/cut", 100000, 50000);
    server.start();
    address = server.url("/a.gif");
    h.start(address, kReadCachedIfNetFails);
    ASSERT_TRUE(h.run());
    ASSERT_EQ(h.last().value, body);
    // The good body was written to the cache under its own address.
    EXPECT_TRUE(fs::exists(BodyCache(h.settings.cacheDir).pathFor(address)));

    // Cut off mid-body, with no copy kept for that address: a failure.
      h.start(server.url("/cut"), kReadCachedIfNetFails);
    ASSERT_TRUE(h.run());
    EXPECT_EQ(h.last().status, kStatusError);
    // A body cut short must leave no cache file for its address.
    EXPECT_FALSE(fs::exists(BodyCache(h.settings.cacheDir).pathFor(server.url("/cut"))));
  }
  // The server is gone: the same address completes from the copy.
  h.start(address, kReadCachedIfNetFails);
  ASSERT_TRUE(h.run());
  EXPECT_EQ(h.last().kind, Notice::Kind::Complete);
  // The server is gone, so this body can only have come from the kept copy.
  EXPECT_TRUE(h.last().fromCache);
  EXPECT_EQ(h.last().value, body);
  // Without the option the failure shows.
  h.start(address);
  ASSERT_TRUE(h.run());
  // The copy exists, yet without the option the network failure is what is reported.
  EXPECT_EQ(h.last().status, kStatusError);
}

// Only the reader can tell a good body from a captive portal's page: one it does not
// keep leaves the previous copy, and no file of its own behind.
TEST(Downloader, ABodyOfferedToTheCacheButNotKeptLeavesThePreviousCopy) {
  // Different seeds and lengths keep the portal page from ever equalling the good body.
  const auto good = Bytes(4000, 5), portal = Bytes(3000, 6);
  Settings s;
  s.freshFor = std::chrono::seconds(0);  // every read asks the server
  Harness h(s);
  std::string address;
  {
    LoopbackServer server;
    server.http.set_keep_alive_max_count(1);  // its end waits for no idle connection
    // Atomic, since the handler runs on the server's thread while the test sets it.
    std::atomic<bool> captive{false};
    server.http.Get("/a.gif", [&](const httplib::Request&, httplib::Response& res) {
      const auto& body = captive ? portal : good;
      res.set_content(reinterpret_cast<const char*>(body.data()), body.size(), "image/gif");
    });
    server.start();
    address = server.url("/a.gif");
    h.start(address, kReadCachedIfNetFails);
    ASSERT_TRUE(h.run());
    captive = true;
    // From here the harness declines each body offered to the cache.
    h.keepOffers = false;
    h.start(address, kReadCachedIfNetFails);
    ASSERT_TRUE(h.run());
    ASSERT_EQ(h.last().value, portal);
    // The portal page was still offered; only declining it kept it out.
    EXPECT_NE(h.last().cacheOffer, nullptr);
    h.notices.clear();  // the last hold on the offer
  }
  // Exactly one entry remains: the good copy, with nothing left from the declined offer.
  EXPECT_EQ(std::distance(fs::directory_iterator(h.settings.cacheDir), fs::directory_iterator()), 1);
  h.start(address, kReadCachedIfNetFails);
  ASSERT_TRUE(h.run());
  EXPECT_TRUE(h.last().fromCache);
  // The copy read back offline is the good body, not the portal page.
  EXPECT_EQ(h.last().value, good);
}

TEST(Downloader, AServerCutOffMidBodyAndA404) {
  // A body cut off half-way is a network failure and falls back to the kept copy; a 404
  // is the server's answer and does not.
  const auto body = Bytes(100000, 9);
  Settings s;
  s.freshFor = std::chrono::seconds(0);  // every read asks the server
  Harness h(s);
  LoopbackServer server;
  std::atomic<bool> cut{false};
  server.http.Get("/a.gif", [&](const httplib::Request&, httplib::Response& res) {
    if (!cut) {
      res.set_content(reinterpret_cast<const char*>(body.data()), body.size(), "image/gif");
      return;
    }
    // The provider writes 50000 of the announced 100000 bytes, then returns false on the next
    // call, ending the response short.
    res.set_content_provider(body.size(), "image/gif", [&](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset > 0) return false;
      return sink.write(reinterpret_cast<const char*>(body.data()), body.size() / 2);
    });
  });
  std::atomic<bool> gone{false};
  server.http.Get("/b.gif", [&](const httplib::Request&, httplib::Response& res) {
    // The 404 still carries a body, so only the status marks it as the server's answer.
    res.status = gone ? 404 : 200;
    res.set_content(reinterpret_cast<const char*>(body.data()), body.size(), "image/gif");
  });
  server.start();
  // Both addresses are read once while healthy, so each has a kept copy.
  for (const char* path : {"/a.gif", "/b.gif"}) {
    h.start(server.url(path), kReadCachedIfNetFails);
    ASSERT_TRUE(h.run());
    ASSERT_EQ(h.last().value, body);
  }
  cut = true;
  gone = true;
  h.start(server.url("/a.gif"), kReadCachedIfNetFails);
  ASSERT_TRUE(h.run());
  EXPECT_TRUE(h.last().fromCache);
  EXPECT_EQ(h.last().value, body);
  h.start(server.url("/b.gif"), kReadCachedIfNetFails);
  ASSERT_TRUE(h.run());
  // A 404 fails even though a copy of /b.gif is kept.
  EXPECT_EQ(h.last().status, kStatusError);
}

TEST(Downloader, ACacheThatCannotBeWrittenNeverFailsTheRead) {
  TempDir dir{"umbrex-net"};
  // A regular file where a folder is expected.
  std::ofstream(dir.path / "file") << "not a folder";
  Settings s;
  // The cache folder would have to sit inside that file, so it can never be created.
  s.cacheDir = (dir.path / "file" / "umbrex").string();
  LoopbackServer server;
  const auto body = Bytes(1000);
  server.serve("/a.gif", body);
  server.start();
  Harness h(s);
  h.start(server.url("/a.gif"), kReadCachedIfNetFails);
  ASSERT_TRUE(h.run());
  // The read still delivers its body despite the unwritable cache.
  EXPECT_EQ(h.last().value, body);
}

// A self-signed certificate for 127.0.0.1, which no system store trusts.
bool WriteSelfSigned(const std::string& certPath, const std::string& keyPath) {
  // A P-256 elliptic-curve key pair signs the certificate and is written as its private key.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  // Valid from now for 3600 seconds, long enough for one test run.
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer set to the subject makes the certificate self-signed.
  X509_set_issuer_name(x, name);
  bool ok = X509_sign(x, key, EVP_sha256()) > 0;
  FILE* c = std::fopen(certPath.c_str(), "w");
  FILE* k = std::fopen(keyPath.c_str(), "w");
  // Short-circuiting writes the PEM files only if signing and both opens succeeded.
  ok = ok && c && k && PEM_write_X509(c, x) && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
  // Files and OpenSSL objects are released on every path before the result is returned.
  if (c) std::fclose(c);
  if (k) std::fclose(k);
  X509_free(x);
  EVP_PKEY_free(key);
  return ok;
}

TEST(Downloader, AnUntrustedCertificateFailsTheRead) {
  TempDir dir{"umbrex-net"};
  const std::string cert = (dir.path / "cert.pem").string(), key = (dir.path / "key.pem").string();
  ASSERT_TRUE(WriteSelfSigned(cert, key));
  httplib::SSLServer tls(cert.c_str(), key.c_str());
  ASSERT_TRUE(tls.is_valid());
  tls.Get("/a.gif", [](const httplib::Request&, httplib::Response& res) { res.set_content("GIF89a", "image/gif"); });
  // Binding to any free loopback port gives the port the address is built from.
  const int port = tls.bind_to_any_port("127.0.0.1");
  std::thread t([&] { tls.listen_after_bind(); });
  while (!tls.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Harness h;
  h.start("https://127.0.0.1:" + std::to_string(port) + "/a.gif");
  // The result is held until the server is stopped and joined, since an ASSERT returning with a
  // joinable std::thread would call std::terminate.
  const bool ended = h.run();
  tls.stop();
  t.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(h.last().status, kStatusError);
  // The error must say the certificate is why the read failed.
  EXPECT_NE(h.last().error.find("certificate"), std::string::npos) << h.last().error;
}

}  // namespace
