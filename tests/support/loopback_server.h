// A real HTTP server on a free loopback port for the download tests, with the routes the
// tests need: bodies, statuses, redirects, a stalling body, an endless body, a body cut
// off half-way, a redirect with an endless body, a body sent a byte at a time. Handlers
// that wait do so until release() or the server's end.
#pragma once

#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class LoopbackServer {
 public:
  httplib::Server http;

  // Bound at once, so that addresses are known before the routes are set; start() then
  // begins answering.
  LoopbackServer() {
    // Loopback addresses must never go through a proxy the environment names.
    for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(v);
    port_ = http.bind_to_any_port("127.0.0.1");
  }
  ~LoopbackServer() { stop(); }

  void start() {
    thread_ = std::thread([this] { http.listen_after_bind(); });
    while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Ends the server: nothing listens on its port any more.
  void stop() {
    release();
    if (thread_.joinable()) {
      http.stop();
      thread_.join();
    }
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  void serve(const std::string& path, std::vector<uint8_t> body, const std::string& type = "image/gif") {
    http.Get(path, [body = std::move(body), type](const httplib::Request&, httplib::Response& res) {
      res.set_content(reinterpret_cast<const char*>(body.data()), body.size(), type.c_str());
    });
  }
  void status(const std::string& path, int code) {
    http.Get(path, [code](const httplib::Request&, httplib::Response& res) {
      res.status = code;
      res.set_content("no", "text/plain");
    });
  }
  void redirect(const std::string& path, const std::string& to) {
    http.Get(path, [to](const httplib::Request&, httplib::Response& res) { res.set_redirect(to); });
  }
  // Sends `head` of a `total`-byte body, then nothing until released.
  void stall(const std::string& path, std::vector<uint8_t> head, size_t total) {
    http.Get(path, [this, head = std::move(head), total](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(total, "image/gif", [this, head](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset == 0) return sink.write(reinterpret_cast<const char*>(head.data()), head.size());
        waitForRelease();
        return false;
      });
    });
  }
  // Announces `total` bytes, sends `sent` of them, then drops the connection.
  void cutOff(const std::string& path, size_t total, size_t sent) {
    http.Get(path, [total, sent](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(total, "image/gif", [sent](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset >= sent) return false;
        const std::vector<char> chunk(sent - offset, 'x');
        return sink.write(chunk.data(), chunk.size());
      });
    });
  }
  // An endless chunked body without a length; `provided` counts what it handed over.
  void endless(const std::string& path) {
    http.Get(path, [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("image/gif", [this](size_t, httplib::DataSink& sink) {
        const std::vector<char> chunk(64 * 1024, 'x');
        if (!sink.write(chunk.data(), chunk.size())) return false;
        provided += chunk.size();
        return provided < (size_t(1) << 30);
      });
    });
  }
  // A redirect to `to` whose own body is endless; it too counts into `provided`.
  void endlessRedirect(const std::string& path, const std::string& to) {
    http.Get(path, [this, to](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", to);
      res.set_chunked_content_provider("text/html", [this](size_t, httplib::DataSink& sink) {
        const std::vector<char> chunk(64 * 1024, 0);
        if (!sink.write(chunk.data(), chunk.size())) return false;
        provided += chunk.size();
        return provided < (size_t(1) << 30);
      });
    });
  }
  // Announces `body`, then sends it one byte every `interval` until released.
  void drip(const std::string& path, std::vector<uint8_t> body, std::chrono::milliseconds interval) {
    http.Get(path, [this, body = std::move(body), interval](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(body.size(), "image/gif", [this, body, interval](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset > 0 && waitForRelease(interval)) return false;
        if (!sink.write(reinterpret_cast<const char*>(body.data()) + offset, 1)) return false;
        ++provided;
        return true;
      });
    });
  }
  std::atomic<size_t> provided{0};

  void release() {
    std::lock_guard lock(m_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  // True when released (or the server ends) before `limit`.
  bool waitForRelease(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [this] { return released_; });
  }
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  bool released_ = false;
};

// A bare TCP server on a free loopback port, for what an HTTP library will not send:
// `talk` runs on a thread of its own for each connection, with its socket and a flag
// that tells it to stop; the server closes the socket when it returns.
class RawLoopback {
 public:
  using Talk = std::function<void(int fd, const std::atomic<bool>& stopping)>;
  explicit RawLoopback(Talk talk) : talk_(std::move(talk)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 8);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    accepter_ = std::thread([this] {
      while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        talkers_.emplace_back([this, fd] {
          talk_(fd, stopping_);
          ::close(fd);
        });
      }
    });
  }
  ~RawLoopback() {
    stopping_ = true;
    accepter_.join();
    for (auto& t : talkers_) t.join();
    ::close(listener_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Sends `text` whole; false when the peer has gone.
  static bool send(int fd, const std::string& text) {
    return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
  }

 private:
  Talk talk_;
  int listener_ = -1, port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread accepter_;
  std::vector<std::thread> talkers_;
};

}  // namespace test_support
