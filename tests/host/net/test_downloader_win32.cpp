// The Windows build's downloader until it has a transfer of its own: every address it may
// read fails through the usual error notice, on the loop, and a cancel stops that notice.
#include <gtest/gtest.h>

#include "host/error.h"
#include "host/loop/loop.h"
#include "host/net/downloader.h"

namespace host::net {
namespace {

TEST(WindowsDownloader, ReadableAddressesFailOnTheLoopOtherSchemesAtOnce) {
  loop::VirtualClock clock;
  loop::MessageLoop loop(clock);
  auto downloader = Downloader::current();
  for (const char* address : {"http://example.org/a.gif", "HTTPS://example.org/a.gif", "file:///C:/a.gif"}) {
    SCOPED_TRACE(address);
    std::vector<Notice> got;
    downloader->start(address, 0, loop, [&](Notice& n) { got.push_back(n); });
    EXPECT_TRUE(got.empty()) << "a notice ran inside start()";
    loop.processPending();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, Notice::Kind::Progress);
    EXPECT_EQ(got[0].status, kStatusError);
    EXPECT_NE(got[0].error.find("not available"), std::string::npos) << got[0].error;
  }
  for (const char* address : {"ftp://example.org/a.gif", "a.gif", "http:/a.gif", ""}) {
    SCOPED_TRACE(address);
    EXPECT_THROW(downloader->start(address, 0, loop, [](Notice&) { FAIL() << "a notice"; }), Error);
  }
  loop.processPending();
}

TEST(WindowsDownloader, ACancelledReadDeliversNothingAndAReadOutlivesItsDownloader) {
  loop::VirtualClock clock;
  loop::MessageLoop loop(clock);
  int notices = 0;
  auto downloader = Downloader::current();
  const uint64_t id = downloader->start("http://example.org/a.gif", 0, loop, [&](Notice&) { ++notices; });
  downloader->cancel(id);
  downloader->cancel(id + 1000);  // unknown ids are ignored
  // A read whose downloader is gone before its notice runs still ends cleanly.
  auto previous = Downloader::install(nullptr);
  previous->start("http://example.org/b.gif", 0, loop, [&](Notice&) { ++notices; });
  previous.reset();
  downloader.reset();
  loop.processPending();
  EXPECT_EQ(notices, 1);
}

}  // namespace
}  // namespace host::net
