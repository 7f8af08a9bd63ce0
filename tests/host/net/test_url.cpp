// The address rules every downloader shares: which addresses parse, how a Location is
// taken relative to the address that sent it, and what path a file address names.
#include <gtest/gtest.h>

#include "host/net/downloader.h"
#include "host/net/url.h"

#ifndef _WIN32
#include <curl/curl.h>
#endif

namespace host::net {
namespace {

TEST(Url, PartsOfAbsoluteAddressesAndTheOnesRefused) {
  const auto u = ParseUrl("HTTP://user@Example.org:8080/a%20b/c.gif?x=1#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "http");
  EXPECT_EQ(u->host, "Example.org");
  EXPECT_EQ(u->port, 8080);
  EXPECT_EQ(u->path, "/a%20b/c.gif");
  EXPECT_EQ(u->query, "x=1");
  EXPECT_EQ(u->text(), "http://user@Example.org:8080/a%20b/c.gif?x=1");
  EXPECT_EQ(ParseUrl("https://[::1]:443/")->host, "[::1]");
  EXPECT_EQ(ParseUrl("http://127.0.0.1:/a")->port, -1);
  for (const char* bad : {"", "a.gif", "/tmp/a.gif", "//host/a", "http:/a.gif", "http:a", "http://",
                          "http://a b/", "http://host/a b", "http://host/a\r\nX: y", "http://host:99999/",
                          "http://host:8o/", "http://[zz]/", "http://ho<st/", "1http://host/"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseUrl(bad));
    EXPECT_FALSE(AddressAllowed(bad));
  }
}

// Every normal example of the generic URI syntax's reference resolution, and what a
// server's Location may hold that a browser would encode first.
const std::pair<const char*, const char*> kResolved[] = {
    {"g:h", "g:h"},
    {"g", "http://a/b/c/g"},
    {"./g", "http://a/b/c/g"},
    {"g/", "http://a/b/c/g/"},
    {"/g", "http://a/g"},
    {"//g", "http://g"},
    {"?y", "http://a/b/c/d;p?y"},
    {"g?y", "http://a/b/c/g?y"},
    {"#s", "http://a/b/c/d;p?q"},
    {"g#s", "http://a/b/c/g"},
    {"g?y#s", "http://a/b/c/g?y"},
    {";x", "http://a/b/c/;x"},
    {"g;x", "http://a/b/c/g;x"},
    {"", "http://a/b/c/d;p?q"},
    {".", "http://a/b/c/"},
    {"./", "http://a/b/c/"},
    {"..", "http://a/b/"},
    {"../", "http://a/b/"},
    {"../g", "http://a/b/g"},
    {"../..", "http://a/"},
    {"../../", "http://a/"},
    {"../../g", "http://a/g"},
    {"../../../g", "http://a/g"},
    {"/./g", "http://a/g"},
    {"/../g", "http://a/g"},
    {"g.", "http://a/b/c/g."},
    {"..g", "http://a/b/c/..g"},
    {"./../g", "http://a/b/g"},
    {"g/./h", "http://a/b/c/g/h"},
    {"g/../h", "http://a/b/c/h"},
    {"HTTPS://b/x", "https://b/x"},
    {"  /a b.gif ", "http://a/a%20b.gif"},
    {"/zo\xc3\xab.gif", "http://a/zo%C3%AB.gif"},
};

TEST(Url, LocationsResolveAsABrowserTakesThem) {
  for (const auto& [reference, expected] : kResolved) {
    SCOPED_TRACE(reference);
    EXPECT_EQ(ResolveUrl("http://a/b/c/d;p?q", reference), expected);
  }
  EXPECT_EQ(ResolveUrl("http://a", "g"), "http://a/g");
  EXPECT_FALSE(ResolveUrl("http://a/b", "/x\r\nSet-Cookie: y"));
  EXPECT_FALSE(ResolveUrl("http://a/b", "http://"));
  EXPECT_FALSE(ResolveUrl("not an address", "/g"));
}

#ifndef _WIN32
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// libcurl, which fetches on Linux, reads the same references the same way, but for the
// empty reference (and a bare fragment), which it takes as "." where the standard keeps
// the base.
TEST(Url, ResolutionAgreesWithLibcurl) {
  const std::string base = "http://a/b/c/d;p?q";
  for (const auto& [reference, expected] : kResolved) {
    const std::string ref = reference;
    if (ref.empty() || ref == "#s" || ref == "g:h" || ref.find(' ') != std::string::npos) continue;
    SCOPED_TRACE(reference);
    CURLU* u = curl_url();
    char* s = nullptr;
    ASSERT_EQ(curl_url_set(u, CURLUPART_URL, base.c_str(), 0), CURLUE_OK);
    ASSERT_EQ(curl_url_set(u, CURLUPART_URL, reference, CURLU_URLENCODE), CURLUE_OK);
    ASSERT_EQ(curl_url_get(u, CURLUPART_URL, &s, 0), CURLUE_OK);
    std::string curls = s;
    curl_free(s);
    curl_url_cleanup(u);
    if (const size_t hash = curls.find('#'); hash != std::string::npos) curls.erase(hash);
    if (curls == "http://g/") curls = "http://g";  // libcurl writes an empty path as "/"
    EXPECT_EQ(Lower(curls), Lower(*ResolveUrl(base, ref)));
  }
}
#endif

TEST(Url, FileAddressesNameALocalPath) {
  struct Case {
    const char* address;
    const char* path;  // nullptr: refused
  };
  const Case cases[] = {
      {"file:///tmp/a%20b.gif", "/tmp/a b.gif"},
      {"file://localhost/tmp/a.gif", "/tmp/a.gif"},
      {"file://LOCALHOST/tmp/a.gif", "/tmp/a.gif"},
      {"file:///tmp/zo%C3%AB.gif", "/tmp/zo\xc3\xab.gif"},
      {"file:///tmp/100%.gif", "/tmp/100%.gif"},
#ifdef _WIN32
      {"file:///C:/Users/a%20b.gif", "C:/Users/a b.gif"},
#endif
      {"file://server/share/a.gif", nullptr},
      {"file:///tmp/a%00.gif", nullptr},
      {"http://a/b.gif", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const auto u = ParseUrl(c.address);
    ASSERT_TRUE(u);
    const auto path = FilePathOf(*u);
    if (c.path) {
      EXPECT_EQ(path, c.path);
    } else {
      EXPECT_FALSE(path);
    }
  }
}

}  // namespace
}  // namespace host::net
