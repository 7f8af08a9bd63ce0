/*
 * Parses and resolves URL references along the lines of RFC 3986. Split only cuts a string into
 * scheme, authority, path, query and fragment. ParseUrl refuses control characters and spaces,
 * lowercases the scheme, takes the port and host out of the authority and requires a host for http
 * and https. ResolveUrl percent-encodes spaces and high bytes in a reference, merges it with the
 * parsed base, removes dot segments and reparses the result, returning its text without a
 * fragment. FilePathOf turns a file URL with an empty or localhost host into a local path by
 * percent-decoding it.
 */
#include "host/net/url.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace host::net {

namespace {

bool Alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Hex(char c) { return Digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Controls, space and DEL: ParseUrl refuses any address holding one, while ResolveUrl encodes
// spaces before parsing.
bool Unfit(unsigned char c) { return c < 0x21 || c == 0x7F; }

// The length of a scheme and its colon at the start of `s`, or 0 when it has none.
size_t SchemeLength(const std::string& s) {
  if (s.empty() || !Alpha(s[0])) return 0;
  for (size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == ':') return i + 1;
    if (!Alpha(c) && !Digit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

// A reference split into its five parts; nothing is checked but the split itself.
struct Parts {
  std::optional<std::string> scheme, authority;
  std::string path;
  std::optional<std::string> query, fragment;
};

Parts Split(const std::string& s) {
  Parts p;
  size_t i = 0;
  if (const size_t n = SchemeLength(s)) {
    p.scheme = s.substr(0, n - 1);
    i = n;
  }
  if (s.compare(i, 2, "//") == 0) {
    const size_t end = s.find_first_of("/?#", i + 2);
    p.authority = s.substr(i + 2, end == std::string::npos ? std::string::npos : end - i - 2);
    i = end == std::string::npos ? s.size() : end;
  }
  const size_t pathEnd = std::min(s.find_first_of("?#", i), s.size());
  p.path = s.substr(i, pathEnd - i);
  i = pathEnd;
  if (i < s.size() && s[i] == '?') {
    const size_t end = std::min(s.find('#', i), s.size());
    p.query = s.substr(i + 1, end - i - 1);
    i = end;
  }
  if (i < s.size() && s[i] == '#') p.fragment = s.substr(i + 1);
  return p;
}

// "." and ".." segments taken out of a path, as a resolver must before the path is used.
std::string RemoveDotSegments(std::string in) {
  std::string out;
  while (!in.empty()) {
    if (in.rfind("../", 0) == 0) {
      in.erase(0, 3);
    } else if (in.rfind("./", 0) == 0) {
      in.erase(0, 2);
    } else if (in.rfind("/./", 0) == 0) {
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.rfind("/../", 0) == 0 || in == "/..") {
      in = in.size() == 3 ? std::string("/") : in.substr(3);
      const size_t slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // The search starts at 1, so a leading slash moves with its segment.
      const size_t next = in.find('/', 1);
      const size_t n = next == std::string::npos ? in.size() : next;
      out.append(in, 0, n);
      in.erase(0, n);
    }
  }
  return out;
}

// A bracketed host may hold only hex digits, colons and dots, and cannot be empty. Otherwise
// unreserved characters, sub-delimiters, '%' and any byte from 0x80 pass. An empty host passes
// here, and http and https reject it later.
bool HostFits(const std::string& host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    for (size_t i = 1; i + 1 < host.size(); ++i)
      if (!Hex(host[i]) && host[i] != ':' && host[i] != '.') return false;
    return host.size() > 2;
  }
  for (const char c : host)
    if (!Alpha(c) && !Digit(c) && !std::strchr("-._~%!$&'()*+,;=", c) && !(static_cast<unsigned char>(c) & 0x80))
      return false;
  return true;
}

}  // namespace

// The fragment is never written, so resolved addresses carry none.
std::string Url::text() const {
  std::string s = scheme + ":";
  if (hasAuthority) s += "//" + authority;
  s += path;
  if (query) s += "?" + *query;
  return s;
}

std::optional<Url> ParseUrl(const std::string& address) {
  for (const char c : address)
    if (Unfit(static_cast<unsigned char>(c))) return std::nullopt;
  Parts p = Split(address);
  if (!p.scheme) return std::nullopt;
  Url u;
  for (const char c : *p.scheme) u.scheme += char(std::tolower(static_cast<unsigned char>(c)));
  if (p.authority) {
    u.hasAuthority = true;
    u.authority = *p.authority;
    // Userinfo ends at the last '@'; only what follows is host and port.
    std::string hostPort = u.authority.substr(u.authority.rfind('@') == std::string::npos ? 0 : u.authority.rfind('@') + 1);
    const size_t bracket = hostPort.rfind(']');
    const size_t colon = hostPort.rfind(':');
    // Only a colon after the last ']' starts a port, so "[::1]" keeps its colons and "[::1]:8080"
    // gives port 8080.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
      const std::string port = hostPort.substr(colon + 1);
      hostPort.erase(colon);
      if (!port.empty()) {
        // More than five digits is refused before stoi, so it cannot overflow; 99999 still fails
        // the range check.
        if (port.size() > 5) return std::nullopt;
        for (const char c : port)
          if (!Digit(c)) return std::nullopt;
        u.port = std::stoi(port);
        if (u.port > 65535) return std::nullopt;
      }
    }
    if (!HostFits(hostPort)) return std::nullopt;
    u.host = hostPort;
  }
  // Only http and https need a host; "file:/x" may have none.
  if ((u.scheme == "http" || u.scheme == "https") && u.host.empty()) return std::nullopt;
  u.path = p.path;
  u.query = p.query;
  u.fragment = p.fragment;
  return u;
}

std::optional<std::string> ResolveUrl(const std::string& base, const std::string& reference) {
  const auto b = ParseUrl(base);
  if (!b) return std::nullopt;
  // A server's Location may hold what a browser would encode before following it; a
  // control character in one is never meant and is refused.
  std::string encoded;
  // Blanks around the reference are trimmed; inner ones are encoded, so "a b" becomes "a%20b" and
  // byte 0xC3 becomes "%C3".
  size_t begin = 0, end = reference.size();
  while (begin < end && (reference[begin] == ' ' || reference[begin] == '\t')) ++begin;
  while (end > begin && (reference[end - 1] == ' ' || reference[end - 1] == '\t')) --end;
  for (size_t i = begin; i < end; ++i) {
    const auto c = static_cast<unsigned char>(reference[i]);
    if (c < 0x20 || c == 0x7F) return std::nullopt;
    if (c == ' ' || c >= 0x80) {
      static const char digits[] = "0123456789ABCDEF";
      encoded += '%';
      encoded += digits[c >> 4];
      encoded += digits[c & 15];
    } else {
      encoded += char(c);
    }
  }
  const Parts r = Split(encoded);
  Parts t;
  if (r.scheme) {
    t = r;
    t.path = RemoveDotSegments(r.path);
  } else {
    if (r.authority) {
      t.authority = r.authority;
      t.path = RemoveDotSegments(r.path);
      t.query = r.query;
    } else {
      if (b->hasAuthority) t.authority = b->authority;
      if (r.path.empty()) {
        t.path = b->path;
        // An empty reference path keeps the base path, and the base query too unless the reference
        // has its own.
        t.query = r.query ? r.query : b->query;
      } else {
        if (r.path[0] == '/') {
          t.path = RemoveDotSegments(r.path);
        } else if (b->hasAuthority && b->path.empty()) {
          t.path = RemoveDotSegments("/" + r.path);
        } else {
          // Merging keeps the base path up to its last slash: base "/a/b" with "c" gives "/a/c".
          const size_t slash = b->path.rfind('/');
          t.path = RemoveDotSegments((slash == std::string::npos ? std::string() : b->path.substr(0, slash + 1)) + r.path);
        }
        t.query = r.query;
      }
    }
    t.scheme = b->scheme;
  }
  t.fragment = r.fragment;
  std::string s = *t.scheme + ":";
  if (t.authority) s += "//" + *t.authority;
  s += t.path;
  if (t.query) s += "?" + *t.query;
  if (t.fragment) s += "#" + *t.fragment;
  // The result is parsed again, so it must meet ParseUrl's rules too.
  const auto parsed = ParseUrl(s);
  if (!parsed) return std::nullopt;
  return parsed->text();
}

std::optional<std::string> FilePathOf(const Url& url) {
  if (url.scheme != "file") return std::nullopt;
  std::string host;
  for (const char c : url.host) host += char(std::tolower(static_cast<unsigned char>(c)));
  // Host compared case-insensitively: "LOCALHOST" counts as local, and any other host is refused.
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string path;
  for (size_t i = 0; i < url.path.size(); ++i) {
    const char c = url.path[i];
    // "%2F" decodes to '/'; a '%' not followed by two hex digits stays as it is.
    if (c == '%' && i + 2 < url.path.size() && Hex(url.path[i + 1]) && Hex(url.path[i + 2])) {
      path += char(std::stoi(url.path.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += c;
    }
  }
  // A decoded NUL would cut the path short at the system call, so such paths are refused, as are
  // empty ones.
  if (path.find('\0') != std::string::npos || path.empty()) return std::nullopt;
#ifdef _WIN32
  // "/C:/a/b.gif": a drive's path, without the slash that makes it a URL's.
  if (path.size() >= 3 && path[0] == '/' && Alpha(path[1]) && path[2] == ':') path.erase(0, 1);
#endif
  return path;
}

}  // namespace host::net
