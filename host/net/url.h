// host/net: the addresses a download may start from and the redirects it may follow,
// read the same way on every platform, whatever then fetches them (libcurl, WinHTTP).
// Generic URI syntax only: enough to tell a scheme, a host and a path apart, to refuse an
// address no transfer should start from, and to take a Location header relative to the
// address that sent it.
#pragma once

#include <optional>
#include <string>

namespace host::net {

struct Url {
  std::string scheme;     // lower case
  bool hasAuthority = false;
  std::string authority;  // userinfo@host:port, as written
  std::string host;       // as written, brackets of an IPv6 literal included
  int port = -1;          // -1 when none is written
  std::string path;       // as written (percent-encoded)
  std::optional<std::string> query, fragment;  // without their '?' and '#'

  // The address again, scheme in lower case, fragment left out (a server never sees it).
  std::string text() const;
};

// The parts of an absolute address; nullopt for a relative one, and for any byte below
// 0x21 or 0x7F (a space or a line break in an address is never meant), a port that is not
// a number up to 65535, or an http(s) address without a host.
std::optional<Url> ParseUrl(const std::string& address);

// `reference` (a Location value) taken relative to `base` as a browser takes it: spaces
// and bytes past ASCII are percent-encoded first, dot segments are removed. nullopt when
// the base is not an absolute address or the result does not parse.
std::optional<std::string> ResolveUrl(const std::string& base, const std::string& reference);

// The path a file address names, percent-decoded; nullopt for a file address that names
// another host or holds a NUL. On Windows "file:///C:/a/b.gif" names "C:/a/b.gif".
std::optional<std::string> FilePathOf(const Url& url);

}  // namespace host::net
