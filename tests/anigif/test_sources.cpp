// The file, array and remote sources. Downloads come from a real HTTP server on loopback
// through the installed downloader; the loop runs on a virtual clock, pumped by hand.
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "anigif/decode/stream_parser.h"
#include "anigif_fixture.h"
#include "host/net/downloader.h"
#include "support/bytes_read.h"
#include "support/bare_http_server.h"
#include "support/temp_dir.h"

namespace anigif_test {
namespace {

namespace fs = std::filesystem;
using anigif::ParsedGif;
using host::props::ArrayBound;
using host::props::VariantArray;
using test_support::BytesReadSoFar;
using test_support::BareHttpServer;
using test_support::TempDir;

// One frame of one colour index, w x h pixels.
std::vector<uint8_t> Solid(int w, int h, uint8_t index = 1) {
  return GifBuilder().header("GIF89a", w, h, 2, kColors).solid(0, 0, w, h, index).trailer().bytes;
}

std::vector<uint8_t> StoredStream(const ucAniGIF& g) { return Inside(g).gifBytes.raw(); }

// ---- Files -------------------------------------------------------------------------

TEST(SourceFile, LoadsFromAUtf8PathWithCyrillicLetters) {
  TempDir dir{"umbrex-src"};
  const fs::path p = dir.write("анимация.gif", Solid(8, 6));
  Host h;
  EXPECT_TRUE(h.gif->LoadAnimatedGIF_File(p.string()));
  EXPECT_EQ(h.gif->FrameCount(), 1);
  EXPECT_EQ(h.gif->ActualWidth(), 8 * 15);
}

TEST(SourceFile, AFileWithoutAStreamFailsAndLeavesTheControlEmpty) {
  TempDir dir{"umbrex-src"};
  const auto good = dir.write("good.gif", Solid(8, 6));
  const auto empty = dir.write("empty.gif", {});
  // Sparse: 2 GiB long, no disk space used. Refused before anything is allocated.
  const auto huge = dir.write("huge.gif", Solid(8, 6));
  fs::resize_file(huge, uintmax_t(1) << 31);
  std::vector<std::pair<std::string, std::string>> cases = {
      {"missing", (dir.path / "missing.gif").string()},
      {"empty", empty.string()},
      {"directory", dir.path.string()},
      {"no name", ""},
      {"2 GiB", huge.string()},
  };
#ifndef _WIN32
  const auto fifo = dir.path / "fifo.gif";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back({"FIFO", fifo.string()});
#endif
  // A file that reports more bytes than it gives, as one that shrinks while it is read.
  if (fs::exists("/sys/devices/system/cpu/online")) cases.push_back({"shrinking", "/sys/devices/system/cpu/online"});
  for (const auto& [what, path] : cases) {
    SCOPED_TRACE(what);
    // Design mode keeps the loaded stream in gifBytes: exactly what must not come back.
    Host h(16, 16, /*runMode=*/false);
    ASSERT_TRUE(h.gif->LoadAnimatedGIF_File(good.string()));
    ASSERT_FALSE(Inside(h.gif).gifBytes.empty());
    EXPECT_FALSE(h.gif->LoadAnimatedGIF_File(path));
    EXPECT_EQ(h.gif->CurrentFrame(), 0);
    EXPECT_EQ(h.gif->FrameCount(), 0);
    EXPECT_TRUE(Inside(h.gif).gifBytes.empty());
  }
}

// ---- Arrays ------------------------------------------------------------------------

// A file is judged by its first bytes before the rest is read: a large one that is not a
// GIF costs a glance, not a read of up to 2 GiB.
TEST(SourceFile, AFileThatDoesNotStartAsAGifIsNotReadFurther) {
  if (BytesReadSoFar() < 0) GTEST_SKIP() << "no read accounting in /proc/self/io";
  TempDir dir{"umbrex-src"};
  std::vector<uint8_t> big(size_t(1) << 20, 'x');
  std::vector<uint8_t> gif = Solid(8, 6);
  gif.resize(big.size(), 0);  // a GIF with 1 MiB of trailing bytes
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool loads;
    int64_t mostRead;
  };
  const Case cases[] = {
      {"not a GIF", big, false, 64 << 10},
      {"a GIF's first five bytes", {'G', 'I', 'F', '8', '9'}, false, 64 << 10},
      {"a GIF", gif, true, int64_t(gif.size()) * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir.write("f.gif", c.bytes);
    Host h;
    const int64_t before = BytesReadSoFar();
    EXPECT_EQ(h.gif->LoadAnimatedGIF_File(path.string()), c.loads);
    const int64_t read = BytesReadSoFar() - before;
    EXPECT_LT(read, c.mostRead);
    if (c.loads) {
      EXPECT_GE(read, int64_t(c.bytes.size()));
    }
  }
}

TEST(SourceArray, PassesAllElementMemoryWhateverTheBoundsAndElementType) {
  std::vector<uint8_t> stream = Solid(8, 6);
  if (stream.size() % 2) stream.push_back(0);  // after the trailer: never read
  const uint32_t half = uint32_t(stream.size() / 2);
  auto bytes = [&](std::vector<ArrayBound> bounds, uint32_t elementSize = 1) {
    VariantArray a(elementSize, std::move(bounds));
    std::memcpy(const_cast<uint8_t*>(a.data()), stream.data(), stream.size());
    return a;
  };
  const std::pair<const char*, VariantArray> cases[] = {
      {"1 dimension from 0", bytes({{0, uint32_t(stream.size())}})},
      {"lower bound 5", bytes({{5, uint32_t(stream.size())}})},
      {"2 x n bytes", bytes({{0, 2}, {1, half}})},
      {"16-bit elements", bytes({{-3, half}}, 2)},
  };
  for (const auto& [what, array] : cases) {
    SCOPED_TRACE(what);
    Host h(16, 16, /*runMode=*/false);
    EXPECT_TRUE(h.gif->LoadAnimatedGIF_Array(array));
    EXPECT_EQ(StoredStream(*h.gif), stream);
    EXPECT_EQ(h.gif->FrameCount(), 1);
  }
  // A 2 x 3 byte array is 6 bytes: all of them, and nothing else, become the stream.
  VariantArray six(1, {{0, 2}, {0, 3}});
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 2; ++i) six.set<uint8_t>({i, j}, uint8_t("GIF89a"[j * 2 + i]));
  Host h(16, 16, false);
  EXPECT_FALSE(h.gif->LoadAnimatedGIF_Array(six));  // too short to parse
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(six.data()), 6), "GIF89a");
}

TEST(SourceArray, AnArrayWithoutAStreamFailsAndLeavesTheControlEmpty) {
  const std::vector<uint8_t> stream = Solid(8, 6);
  const uint8_t small[16] = {};
  const std::pair<const char*, VariantArray> cases[] = {
      {"no array", VariantArray()},
      {"no elements", VariantArray(1, {{0, 0}})},
      {"3 dimensions", VariantArray::View(stream.data(), 1, {{0, uint32_t(stream.size())}, {0, 1}, {0, 1}})},
      // Sizes beyond the stream's 32-bit positions are refused before anything is read
      // from the (much smaller) memory behind them.
      {"4 GiB of bytes", VariantArray::View(small, 1, {{0, 65536}, {0, 65536}})},
      {"2 GiB of 16-bit elements", VariantArray::View(small, 2, {{0, 1u << 30}})},
      {"product beyond 64 bits", VariantArray::View(small, 8, {{0, 0xFFFFFFFFu}, {0, 0xFFFFFFFFu}})},
  };
  for (const auto& [what, array] : cases) {
    SCOPED_TRACE(what);
    Host h(16, 16, /*runMode=*/false);
    ASSERT_GT(h.load(stream), 0);
    EXPECT_FALSE(h.gif->LoadAnimatedGIF_Array(array));
    EXPECT_EQ(h.gif->CurrentFrame(), 0);
    EXPECT_TRUE(Inside(h.gif).gifBytes.empty());
  }
}

// ---- A stream walked ahead ---------------------------------------------------------

// A comment of `n` one-byte sub-blocks: a stream that is long to walk.
std::vector<uint8_t> LongComment(size_t n) {
  std::vector<uint8_t> b = {0x21, 0xFE};
  for (size_t i = 0; i < n; ++i) b.insert(b.end(), {1, 'x'});
  b.push_back(0);
  return b;
}

// Walked on another thread, a stream loads as its bytes would; a walk that was stopped
// gives nothing to load.
TEST(SourceParsed, LoadsAsItsBytesWouldAndAStoppedWalkLoadsNothing) {
  const auto gif =
      GifBuilder().header("GIF89a", 8, 6, 2, kColors).raw(LongComment(10000)).solid(0, 0, 8, 6, 1).solid(0, 0, 4, 3, 2).trailer().bytes;
  Host h;
  const ParsedGif walked(gif);
  EXPECT_EQ(walked.frameCount(), 2);
  EXPECT_TRUE(h.gif->LoadAnimatedGIF_Parsed(walked));
  EXPECT_EQ(h.gif->FrameCount(), 2);
  EXPECT_EQ(StoredStream(*h.gif), gif);
  const std::atomic<bool> stop{true};
  const ParsedGif stopped(gif, &stop);
  EXPECT_EQ(stopped.frameCount(), 0);
  EXPECT_FALSE(h.gif->LoadAnimatedGIF_Parsed(stopped));
  EXPECT_EQ(h.gif->FrameCount(), 0) << "left empty, as by a stream that does not load";
}

// A walk of seconds on a worker thread (millions of one-byte sub-blocks) hears a stop
// raised while it goes on: whoever waits for the thread does not wait for the walk.
TEST(SourceParsed, AWalkOnAnotherThreadEndsWhenItsStopIsRaised) {
  const auto gif = GifBuilder().header("GIF89a", 8, 6, 2, kColors).raw(LongComment(size_t{16} << 20)).solid(0, 0, 8, 6, 1).trailer().bytes;
  std::atomic<bool> stop{false};
  int32_t frames = -1;
  std::thread walker([&] { frames = ParsedGif(gif, &stop).frameCount(); });
  stop = true;
  walker.join();
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(ParsedGif(gif).frameCount(), 1) << "walked to its end when not stopped";
}

// ---- Downloads ---------------------------------------------------------------------

// A downloader with its cache in a temporary folder, installed for the test; the
// control's events written to a log.
struct Remote {
  TempDir cache{"umbrex-src"};
  std::shared_ptr<host::net::SystemDownloader> dl;
  std::shared_ptr<host::net::Downloader> previous;
  BareHttpServer server;
  std::unique_ptr<Host> host;
  std::vector<std::string> log;

  explicit Remote(bool runMode = true) {
    host::net::Settings s;
    s.cacheDir = (cache.path / "umbrex").string();
    s.freshFor = std::chrono::seconds(0);  // every load asks the server: its answers are the cases
    dl = std::make_shared<host::net::SystemDownloader>(s);
    previous = host::net::Downloader::install(dl);
    host = std::make_unique<Host>(16, 12, runMode);
    listen(*host->gif);
  }
  ~Remote() {
    host.reset();
    // The downloader goes before the server: its kept-alive connections close, and the
    // server need not wait for them to time out.
    host::net::Downloader::install(previous);
    dl.reset();
    server.stop();
  }
  void listen(ucAniGIF& g) {
    g.RemoteLoadComplete = [this](float w, float h, bool&) {
      log.push_back("complete " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
    };
    g.RemoteLoadFailure = [this] { log.push_back("failure"); };
  }
  ucAniGIF& gif() { return *host->gif; }
  // Pumps the loop until `done` or the limit.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until) {
      if (host) host->loop.processPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // Until the worker holds no transfer (its notices may still wait on the loop).
  void drain() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    runUntilIdle();
  }
  void runUntilIdle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (dl->activeTransfers() != 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Loads and waits for the outcome: a failure, or a completion and the load after it.
  std::vector<std::string> fetch(const std::string& path) {
    log.clear();
    gif().LoadAnimatedGIF_Remote(server.url(path));
    runUntil([&] { return !gif().AsyncReadPending("remoteGIF"); });
    return log;
  }
};

TEST(SourceRemote, AGifLoadsAfterRemoteLoadCompleteGivesItsSizeInContainerUnits) {
  Remote r;
  r.server.serve("/a.gif", Solid(8, 6));
  r.server.start();
  EXPECT_EQ(r.fetch("/a.gif"), (std::vector<std::string>{"complete 120x90"}));
  EXPECT_EQ(r.gif().CurrentFrame(), 1);
  EXPECT_EQ(r.gif().FrameCount(), 1);
  EXPECT_EQ(r.gif().ActualWidth(), 120);
}

TEST(SourceRemote, WhatEachBodyRaises) {
  std::vector<uint8_t> upper = Solid(8, 6);
  upper[5] = 'A';  // "GIF89A"
  std::vector<uint8_t> fifteen = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 3, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> wide = fifteen;
  wide[6] = 0x40, wide[7] = 0x9C;  // 40000
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0};
  struct Case {
    const char* path;
    std::vector<uint8_t> body;  // empty: answered 404
    std::vector<std::string> events;
    bool loaded;
  };
  const Case cases[] = {
      {"/fourteen", {fifteen.begin(), fifteen.end() - 1}, {"failure"}, false},
      // Passes the signature test, then fails to load: that is a failure too.
      {"/fifteen", fifteen, {"complete 60x45", "failure"}, false},
      {"/upper", upper, {"complete 120x90"}, true},
      // The header's width is unsigned: 40000 pixels, not -25536.
      {"/wide", wide, {"complete 600000x45", "failure"}, false},
      {"/png", png, {"failure"}, false},
      {"/missing", {}, {"failure"}, false},
  };
  Remote r;
  for (const Case& c : cases)
    if (c.body.empty()) r.server.status(c.path, 404);
    else r.server.serve(c.path, c.body);
  r.server.start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(r.fetch(c.path), c.events);
    EXPECT_EQ(r.gif().CurrentFrame(), c.loaded ? 1 : 0);
  }
}

// The offline copy is the last stream that played: a captive portal's page, a stream
// that passes the signature test but does not load, or one the handler declined, all
// answered with 200, leave it in place for the next start without a network.
TEST(SourceRemote, OnlyAStreamThatLoadedBecomesTheOfflineCopy) {
  const auto good = Solid(8, 6);
  const std::string portal = "<html><body>Sign in to the hotel Wi-Fi</body></html>";
  std::vector<uint8_t> broken = good;
  broken.resize(20);  // the signature and the screen, no frame
  std::atomic<int> answer{0};
  Remote r;
  r.server.route("/a.gif", [&](BareHttpServer::Connection& c) {
    if (answer == 1) c.reply(200, portal);
    else c.reply(200, answer == 0 ? good : broken);
  });
  r.server.start();
  ASSERT_EQ(r.fetch("/a.gif"), std::vector<std::string>{"complete 120x90"});
  answer = 1;
  EXPECT_EQ(r.fetch("/a.gif"), std::vector<std::string>{"failure"});
  answer = 2;
  EXPECT_EQ(r.fetch("/a.gif"), (std::vector<std::string>{"complete 120x90", "failure"}));
  answer = 0;
  r.gif().RemoteLoadComplete = [](float, float, bool& Cancel) { Cancel = true; };
  r.fetch("/a.gif");
  r.listen(r.gif());
  const std::string address = r.server.url("/a.gif");
  r.server.stop();
  r.log.clear();
  r.gif().LoadAnimatedGIF_Remote(address);
  ASSERT_TRUE(r.runUntil([&] { return !r.gif().AsyncReadPending("remoteGIF"); }));
  EXPECT_EQ(r.log, std::vector<std::string>{"complete 120x90"});
  EXPECT_EQ(r.gif().FrameCount(), 1);
  // Nothing offered and not kept is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(r.cache.path / "umbrex"), fs::directory_iterator()), 1);
}

TEST(SourceRemote, TheCopyIsBoundedByTheShorterOfTheCountAndTheBytes) {
  const auto stream = Solid(8, 6);
  for (const int64_t reported : {int64_t(stream.size()) + 1000000, int64_t(stream.size())}) {
    SCOPED_TRACE(reported);
    Host h(16, 12, /*runMode=*/false);
    host::forms::AsyncProperty p;
    p.PropertyName = "remoteGIF";
    p.StatusCode = host::net::kStatusComplete;
    p.BytesRead = reported;
    p.Value = stream;
    p.Value.resize(stream.size() + (reported > int64_t(stream.size()) ? 0 : 7), 0xEE);  // 7 bytes past the count
    Inside(h.gif).OnAsyncReadComplete(p);
    EXPECT_EQ(h.gif->FrameCount(), 1);
    EXPECT_EQ(StoredStream(*h.gif), stream);
  }
}

TEST(SourceRemote, AnAddressThatCannotBeReadFailsAtOnce) {
  Remote r;
  for (const char* address : {"ftp://127.0.0.1/a.gif", "C:\\a.gif", "no scheme"}) {
    r.log.clear();
    r.gif().LoadAnimatedGIF_Remote(address);
    EXPECT_EQ(r.log, std::vector<std::string>{"failure"}) << address;
  }
  r.log.clear();
  r.gif().LoadAnimatedGIF_Remote("");
  EXPECT_TRUE(r.log.empty());
}

TEST(SourceRemote, CancelKeepsTheAnimationAndTheStoredStream) {
  Remote r(/*runMode=*/false);
  const auto shown = Solid(8, 6);
  r.server.serve("/b.gif", Solid(4, 4, 2));
  r.server.start();
  ASSERT_GT(r.host->load(shown), 0);
  r.gif().RemoteLoadComplete = [&](float, float, bool& Cancel) { Cancel = true; };
  r.fetch("/b.gif");
  EXPECT_EQ(r.gif().CurrentFrame(), 1);
  EXPECT_EQ(r.gif().ActualWidth(), 8 * 15);
  EXPECT_EQ(StoredStream(r.gif()), shown);  // what the designer will save
}

TEST(SourceRemote, OnlyTheNewestReadLands) {
  Remote r;
  r.server.serve("/old.gif", Solid(8, 6));
  r.server.serve("/new.gif", Solid(4, 4));
  r.server.start();
  r.gif().LoadAnimatedGIF_Remote(r.server.url("/old.gif"));
  r.drain();  // the old read has finished; its notices wait on the loop
  EXPECT_EQ(r.fetch("/new.gif"), std::vector<std::string>{"complete 60x60"});
  r.runUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(r.log.size(), 1u);
  EXPECT_EQ(r.gif().ActualWidth(), 4 * 15);
}

TEST(SourceRemote, AHandlerThatLoadsSomethingElseKeepsIt) {
  Remote r;
  TempDir dir{"umbrex-src"};
  const auto file = dir.write("c.gif", Solid(5, 5));
  r.server.serve("/a.gif", Solid(8, 6));
  r.server.start();
  r.gif().RemoteLoadComplete = [&](float, float, bool&) { r.gif().LoadAnimatedGIF_File(file.string()); };
  r.fetch("/a.gif");
  EXPECT_EQ(r.gif().ActualWidth(), 5 * 15);
}

// The server holds the body back, so only a cancel ends the transfer; the control's loop
// goes on, so a notice of that read would still be delivered.
TEST(SourceRemote, AControlDestroyedWithAReadInFlightHearsNothing) {
  Remote r;
  r.server.stall("/slow.gif", Solid(8, 6), 100000);
  r.server.start();
  r.gif().LoadAnimatedGIF_Remote(r.server.url("/slow.gif"));
  ASSERT_TRUE(r.runUntil([&] { return r.dl->activeTransfers() == 1; }, std::chrono::seconds(5)));
  ASSERT_TRUE(r.gif().AsyncReadPending("remoteGIF"));
  r.host->form.reset();
  EXPECT_TRUE(r.runUntil([&] { return r.dl->activeTransfers() == 0; }, std::chrono::seconds(5)))
      << "the read outlived its control";
  r.server.release();
  r.runUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(r.log.empty());
}

TEST(SourceRemote, AHandlerMayDestroyTheControl) {
  Remote r;
  r.server.serve("/a.gif", Solid(8, 6));
  r.server.status("/missing", 404);
  r.server.start();
  for (const char* path : {"/a.gif", "/missing"}) {
    SCOPED_TRACE(path);
    r.host = std::make_unique<Host>(16, 12);
    bool destroyed = false;
    auto destroy = [&] {
      r.host->form.reset();
      destroyed = true;
    };
    r.gif().RemoteLoadComplete = [&](float, float, bool&) { destroy(); };
    r.gif().RemoteLoadFailure = destroy;
    r.gif().LoadAnimatedGIF_Remote(r.server.url(path));
    EXPECT_TRUE(r.runUntil([&] { return destroyed; }));
  }
}

TEST(SourceRemote, AWindowShowsAGifFetchedFromTheLoopbackServer) {
  Remote r;
  r.server.serve("/a.gif", GifBuilder().header("GIF89a", 4, 2, 2, kColors).image(0, 0, 4, 2, {1, 2, 3, 1, 3, 2, 1, 3}).trailer().bytes);
  r.server.start();
  r.gif().Stretch(0);
  r.fetch("/a.gif");
  EXPECT_EQ(r.host->rows(0, 0, 5, 3, kLegend), (std::vector<std::string>{"RGBR.", "BGRB.", "....."}));
}

}  // namespace
}  // namespace anigif_test
