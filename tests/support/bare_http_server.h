// An HTTP server on a free loopback port made of bare sockets, so that it builds on every
// platform the downloaders run on (the Windows build has no HTTP library to serve with).
// One request per connection, answered by the route's handler on a thread of its own;
// every answer ends with the connection. Handlers that wait do so until release() or the
// server's end.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class BareHttpServer {
 public:
#ifdef _WIN32
  using Socket = SOCKET;
#else
  using Socket = int;
#endif

  // The status line and headers of an answer, `more` being further header lines.
  static std::string Head(int status, const std::string& more) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nConnection: close\r\n" + more + "\r\n";
  }

  // One accepted connection, its request read.
  class Connection {
   public:
    Connection(Socket s, BareHttpServer& server) : s_(s), server_(server) {}
    std::string path;
    std::string request;  // the request line and headers, as they came
    // The value of the request header `name` (as written, e.g. "If-None-Match"), "" if absent.
    std::string header(const std::string& name) const {
      const size_t at = request.find("\r\n" + name + ": ");
      if (at == std::string::npos) return "";
      const size_t from = at + name.size() + 4;
      return request.substr(from, request.find("\r\n", from) - from);
    }
    // Sends `n` bytes whole; false once the peer has gone or the server is ending.
    bool send(const void* data, size_t n) {
      const char* p = static_cast<const char*>(data);
      while (n > 0 && !server_.stopping_) {
#ifdef _WIN32
        const int w = ::send(s_, p, int(std::min<size_t>(n, 1 << 20)), 0);
#else
        const ssize_t w = ::send(s_, p, n, MSG_NOSIGNAL);
#endif
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
      }
      return n == 0;
    }
    bool send(const std::string& text) { return send(text.data(), text.size()); }
    // A whole answer: the status, the body's length, the body.
    bool reply(int status, const void* body, size_t n) {
      return send(Head(status, "Content-Length: " + std::to_string(n) + "\r\n")) && send(body, n);
    }
    bool reply(int status, const std::string& body) { return reply(status, body.data(), body.size()); }
    bool reply(int status, const std::vector<uint8_t>& body) { return reply(status, body.data(), body.size()); }
    // Waits for release() or the server's end; false when `limit` passed first.
    bool waitForRelease(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
      return server_.waitForRelease(limit);
    }
    bool stopping() const { return server_.stopping_; }

   private:
    Socket s_;
    BareHttpServer& server_;
  };
  using Handler = std::function<void(Connection&)>;

  BareHttpServer() {
    // Loopback addresses must never go through a proxy the environment names.
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
#ifdef _WIN32
      _putenv_s(v, "");
      SetEnvironmentVariableA(v, nullptr);
#else
      unsetenv(v);
#endif
    }
#ifdef _WIN32
    static const bool started = [] {
      WSADATA data;
      return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
#endif
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 16);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
  }
  ~BareHttpServer() { stop(); }

  void route(const std::string& path, Handler h) { routes_[path] = std::move(h); }
  void start() {
    accepter_ = std::thread([this] { accept(); });
  }
  // Ends the server: nothing listens on its port any more, and every handler has ended.
  void stop() {
    if (!accepter_.joinable()) return;
    stopping_ = true;
    release();
    accepter_.join();
    for (auto& t : talkers_) t.join();
    talkers_.clear();
    Close(listener_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  void release() {
    std::lock_guard lock(m_);
    released_ = true;
    cv_.notify_all();
  }
  // Bytes the endless and dripping routes have handed to the network.
  std::atomic<size_t> provided{0};

  // ---- The routes the download tests need -------------------------------------------
  void serve(const std::string& path, std::vector<uint8_t> body) {
    route(path, [body = std::move(body)](Connection& c) { c.reply(200, body); });
  }
  void status(const std::string& path, int code) {
    route(path, [code](Connection& c) { c.reply(code, "no"); });
  }
  void redirect(const std::string& path, const std::string& to) {
    route(path, [to](Connection& c) { c.send(Head(302, "Location: " + to + "\r\nContent-Length: 0\r\n")); });
  }
  // A body without a length that never ends; or the same as a redirect's own page.
  void endless(const std::string& path, const std::string& redirectTo = "") {
    route(path, [this, redirectTo](Connection& c) {
      if (!c.send(redirectTo.empty() ? Head(200, "") : Head(302, "Location: " + redirectTo + "\r\n"))) return;
      const std::vector<char> chunk(64 * 1024, 'x');
      while (provided < (size_t(1) << 30) && c.send(chunk.data(), chunk.size())) provided += chunk.size();
    });
  }
  // Announces `total` bytes, sends `head`, then nothing until released.
  void stall(const std::string& path, std::vector<uint8_t> head, size_t total) {
    route(path, [head = std::move(head), total](Connection& c) {
      if (c.send(Head(200, "Content-Length: " + std::to_string(total) + "\r\n")) && c.send(head.data(), head.size()))
        c.waitForRelease();
    });
  }
  // Announces `total` bytes, sends `sent` of them, then drops the connection.
  void cutOff(const std::string& path, size_t total, size_t sent) {
    route(path, [total, sent](Connection& c) {
      const std::vector<char> body(sent, 'x');
      c.send(Head(200, "Content-Length: " + std::to_string(total) + "\r\n")) && c.send(body.data(), body.size());
    });
  }
  // Announces `body`, then sends it one byte every `interval` until released.
  void drip(const std::string& path, std::vector<uint8_t> body, std::chrono::milliseconds interval) {
    route(path, [this, body = std::move(body), interval](Connection& c) {
      if (!c.send(Head(200, "Content-Length: " + std::to_string(body.size()) + "\r\n"))) return;
      for (size_t i = 0; i < body.size(); ++i) {
        if (i > 0 && c.waitForRelease(interval)) return;
        if (!c.send(&body[i], 1)) return;
        ++provided;
      }
    });
  }
  // A status line, then header lines as fast as they go, never the end of the headers.
  void endlessHeaders(const std::string& path) {
    route(path, [this](Connection& c) {
      if (!c.send("HTTP/1.1 200 OK\r\n")) return;
      std::string lines;
      for (int i = 0; i < 1000; ++i) lines += "X-More: " + std::string(54, 'h') + "\r\n";  // 64 KB
      while (provided < (size_t(1) << 30) && c.send(lines)) provided += lines.size();
    });
  }
  // A status line, then one header line every `interval`, never the end of the headers.
  void dripHeaders(const std::string& path, std::chrono::milliseconds interval) {
    route(path, [interval](Connection& c) {
      if (!c.send("HTTP/1.1 200 OK\r\n")) return;
      while (!c.waitForRelease(interval) && c.send("X-Wait: a\r\n")) {
      }
    });
  }

 private:
  static void Close(Socket s) {
#ifdef _WIN32
    ::closesocket(s);
#else
    ::close(s);
#endif
  }
  bool waitForRelease(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [this] { return released_; });
  }
  void accept() {
    while (!stopping_) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(listener_, &set);
      timeval tv{0, 20000};
      if (::select(int(listener_ + 1), &set, nullptr, nullptr, &tv) <= 0) continue;
      const Socket s = ::accept(listener_, nullptr, nullptr);
#ifdef _WIN32
      if (s == INVALID_SOCKET) continue;
#else
      if (s < 0) continue;
#endif
      talkers_.emplace_back([this, s] {
        talk(s);
        Close(s);
      });
    }
  }
  void talk(Socket s) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const int n = int(::recv(s, buffer, sizeof buffer, 0));
      if (n <= 0) return;
      request.append(buffer, size_t(n));
    }
    Connection c(s, *this);
    const size_t a = request.find(' '), b = request.find(' ', a + 1);
    if (a == std::string::npos || b == std::string::npos) return;
    c.path = request.substr(a + 1, b - a - 1);
    c.request = request.substr(0, request.find("\r\n\r\n") + 2);
    const auto it = routes_.find(c.path);
    if (it == routes_.end()) {
      c.send(Head(404, "Content-Length: 9\r\n") + "not found");
      return;
    }
    it->second(c);
  }

  Socket listener_;
  int port_ = 0;
  std::map<std::string, Handler> routes_;
  std::atomic<bool> stopping_{false};
  std::thread accepter_;
  std::vector<std::thread> talkers_;
  std::mutex m_;
  std::condition_variable cv_;
  bool released_ = false;
};

}  // namespace test_support
