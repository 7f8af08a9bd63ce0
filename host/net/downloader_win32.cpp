// Downloads on Windows: WinHTTP in its asynchronous mode. Its callbacks run on threads of
// its own and do no more than queue what happened; the worker thread makes every WinHTTP
// call, keeps the limits and posts the notices, as the libcurl worker does on Linux, so
// that the rules (transfer.h) are kept the same way on both.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "host/error.h"
#include "host/files/utf16.h"
#include "host/net/downloader.h"
#include "host/net/transfer.h"
#include "host/net/url.h"

// After ours: the platform's headers define names (WM_TIMER) that ours declare.
#include <windows.h>
#include <winhttp.h>

namespace host::net {

namespace {

using transfer::NowMs;

constexpr DWORD kReadChunk = 64 * 1024;
// WinHTTP refuses longer response headers by itself (its own default is 64 KB).
constexpr DWORD kMaxHeaderBytes = 64 * 1024;

std::wstring Wide(const std::string& utf8) {
  const std::u16string w = files::Utf16FromUtf8(utf8);
  return std::wstring(w.begin(), w.end());
}

std::string Narrow(const wchar_t* w, size_t n) {
  return files::Utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(w), n));
}

// What a WinHTTP error means to a user, in the words the Linux build's messages use
// where there is one.
std::string Describe(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "could not resolve the host name";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "could not connect to the server";
    case ERROR_WINHTTP_TIMEOUT:
      return "timed out";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection was broken";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the server's answer is not HTTP";
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
      return "response headers longer than " + std::to_string(kMaxHeaderBytes) + " bytes";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      return "the server's certificate is not trusted";
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      // Also what Wine reports for a certificate it does not trust.
      return "the secure connection failed: its certificate or protocol was not accepted";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL:
      return "malformed address";
    default:
      return "network error " + std::to_string(error);
  }
}

// Why the server's certificate was refused, from the flags WinHTTP reports before the
// request fails.
std::string DescribeCertificate(DWORD flags) {
  std::string why;
  const std::pair<DWORD, const char*> reasons[] = {
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "issued by no authority this computer trusts"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "made out to another name"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "expired or not yet valid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "revoked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "of unknown revocation status"},
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "invalid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE, "not meant for a server"},
  };
  for (const auto& [flag, text] : reasons)
    if (flags & flag) why += (why.empty() ? "" : ", ") + std::string(text);
  return "the server's certificate is not trusted" + (why.empty() ? std::string() : ": " + why);
}

// One queued callback of WinHTTP's.
struct Event {
  void* request = nullptr;  // the Request it is about
  DWORD status = 0;
  DWORD value = 0;  // bytes read, or the error
};

// The callbacks' way to the worker; it outlives the worker if WinHTTP still holds a
// handle when the worker goes.
struct Queue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<Event> events;
  void push(Event e) {
    {
      std::lock_guard lock(m);
      events.push_back(e);
    }
    cv.notify_one();
  }
};

// WinHTTP's asynchronous requests, driven from the worker's thread.
class WinHttpWorker final : public transfer::Worker {
 public:
  struct Transfer;
  // One HTTP request of a transfer (a redirect makes another). WinHTTP holds its address
  // as the handle's context until it reports the handle closing; only then does it go.
  struct Request {
    std::shared_ptr<Queue> queue;
    std::weak_ptr<Transfer> owner;
    HINTERNET connect = nullptr, handle = nullptr;
    std::vector<uint8_t> buffer;  // WinHTTP writes here until it reports the read complete
    bool closed = false;          // the worker has let go of it: its late events mean nothing
    DWORD certificateFlags = 0;   // why the server's certificate was refused, if it was
  };
  struct Transfer : transfer::Transfer {
    Request* request = nullptr;  // the request in flight, if any
  };
  using TransferPtr = std::shared_ptr<Transfer>;

  explicit WinHttpWorker(const Settings& s) : transfer::Worker(s), queue(std::make_shared<Queue>()) {
    session = WinHttpOpen(L"Umbrex/1", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    // Before Windows 8.1 there is no automatic proxy: the configured one, then.
    if (!session)
      session = WinHttpOpen(L"Umbrex/1", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    if (session) {
      const int connectMs = int(std::clamp<int64_t>(settings.connectTimeout.count(), 1, INT32_MAX));
      // The worker's own clock ends a stalled transfer with its own message first.
      const int ioMs = int(std::clamp<int64_t>(settings.stallTimeout.count() + 5000, 1, INT32_MAX));
      WinHttpSetTimeouts(session, connectMs, connectMs, ioMs, ioMs);
      WinHttpSetStatusCallback(session, &WinHttpWorker::onStatus,
                               WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                                   WINHTTP_CALLBACK_FLAG_SECURE_FAILURE,
                               0);
    }
    thread = std::thread([this] { run(); });
  }

  ~WinHttpWorker() override {
    {
      std::lock_guard lock(queue->m);
      quit = true;
    }
    queue->cv.notify_one();
    thread.join();
    // Every handle closed, then a moment for WinHTTP to say so. A request it still holds
    // after that (under Wine, one whose read waits on a silent server) is left to it: its
    // Request stays allocated, so that a late callback touches live memory, rather than
    // the program's end waiting on the network.
    for (auto& [id, t] : active) close(*t);
    const auto until = NowMs() + 100;
    std::unique_lock lock(queue->m);
    while (!requests.empty() && NowMs() < until) {
      queue->cv.wait_for(lock, std::chrono::milliseconds(10));
      for (const Event& e : queue->events)
        if (e.status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) requests.erase(static_cast<Request*>(e.request));
      queue->events.clear();
    }
    for (auto& [raw, r] : requests) r.release();
    if (session) WinHttpCloseHandle(session);
  }

  std::shared_ptr<transfer::Transfer> make() const override { return std::make_shared<Transfer>(); }

  void submit(std::shared_ptr<transfer::Transfer> base) override {
    auto t = std::static_pointer_cast<Transfer>(std::move(base));
    registry.add(t);
    {
      std::lock_guard lock(queue->m);
      incoming.push_back(std::move(t));
    }
    queue->cv.notify_one();
  }

  void cancel(uint64_t id) override {
    if (registry.cancel(id)) queue->cv.notify_one();
  }

 private:
  static void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
    auto* r = reinterpret_cast<Request*>(context);
    if (!r) return;
    Event e{r, status, 0};
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        e.value = length;
        break;
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
        e.value = *static_cast<DWORD*>(info);
        break;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        e.value = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
        break;
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        break;
      default:
        return;
    }
    r->queue->push(e);
  }

  void run();
  void begin(const TransferPtr& t);
  bool open(const TransferPtr& t);
  void handle(const Event& e);
  void headersIn(const TransferPtr& t);
  void readNext(const TransferPtr& t);
  void ended(const TransferPtr& t);
  void followRedirect(const TransferPtr& t, const std::string& location);
  void close(Transfer& t);
  void retire(const std::shared_ptr<transfer::Transfer>& t) override;

  std::shared_ptr<Queue> queue;
  HINTERNET session = nullptr;
  std::thread thread;
  bool quit = false;                  // guarded by queue->m
  std::vector<TransferPtr> incoming;  // guarded by queue->m

  // The worker's own.
  std::map<uint64_t, TransferPtr> active;
  std::map<Request*, std::unique_ptr<Request>> requests;  // until WinHTTP lets go of them
};

void WinHttpWorker::run() {
  for (;;) {
    std::vector<TransferPtr> fresh;
    std::deque<Event> events;
    {
      std::unique_lock lock(queue->m);
      // Stalls and cancellations are looked at every few tens of milliseconds while
      // something is in flight; an idle worker sleeps until woken.
      if (!quit && incoming.empty() && queue->events.empty())
        queue->cv.wait_for(lock, std::chrono::milliseconds(active.empty() ? 60000 : 50));
      if (quit) return;
      fresh.swap(incoming);
      events.swap(queue->events);
    }
    for (const auto& t : fresh) begin(t);
    for (const Event& e : events) handle(e);
    std::vector<std::shared_ptr<transfer::Transfer>> inFlight;
    for (auto& [id, t] : active) inFlight.push_back(t);
    review(inFlight);
    // A transfer in flight, or one that has ended while WinHTTP still holds its request.
    size_t held = active.size();
    for (const auto& [raw, r] : requests) held += r->closed;
    activeCount = held;
  }
}

void WinHttpWorker::begin(const TransferPtr& t) {
  if (t->cancelled || readIfFile(t) || servedFresh(t)) return;
  if (!session) {
    fail(t, "WinHTTP is not available (error " + std::to_string(GetLastError()) + ")", true);
    return;
  }
  active[t->id] = t;
  t->begin(NowMs());
  if (open(t)) transfer::Post(t, Notice{});  // connecting
}

// Starts the request for t->url; false (the transfer failed) when it cannot.
bool WinHttpWorker::open(const TransferPtr& t) {
  const std::wstring url = Wide(t->url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
  if (!WinHttpCrackUrl(url.c_str(), DWORD(url.size()), 0, &parts)) {
    fail(t, "malformed address", false);
    return false;
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  // The fragment is never sent.
  std::wstring extra(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (const size_t hash = extra.find(L'#'); hash != std::wstring::npos) extra.erase(hash);
  target += extra;
  if (target.empty()) target = L"/";
  auto r = std::make_unique<Request>();
  r->queue = queue;
  r->owner = t;
  r->buffer.resize(kReadChunk);
  r->connect = WinHttpConnect(session, host.c_str(), parts.nPort, 0);
  if (r->connect)
    r->handle = WinHttpOpenRequest(r->connect, L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES,
                                   parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
  if (!r->handle) {
    const DWORD error = GetLastError();
    if (r->connect) WinHttpCloseHandle(r->connect);
    fail(t, Describe(error), true);
    return false;
  }
  // Redirects are followed by hand, under our rules; no cookie jar, no credentials.
  DWORD off = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION;
  WinHttpSetOption(r->handle, WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof off);
  DWORD headerCap = DWORD(std::clamp<int64_t>(settings.maxBytes, 1, kMaxHeaderBytes));
  WinHttpSetOption(r->handle, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &headerCap, sizeof headerCap);
  Request* raw = r.get();
  requests[raw] = std::move(r);
  t->request = raw;
  // Given before the send, so that the handle's closing is reported with it even when the
  // send fails at once.
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(raw);
  WinHttpSetOption(raw->handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  std::string conditions;
  for (const std::string& line : t->conditions()) conditions += line + "\r\n";
  const std::wstring extraHeaders = Wide(conditions);
  if (!WinHttpSendRequest(raw->handle, extraHeaders.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : extraHeaders.c_str(),
                          DWORD(extraHeaders.size()), WINHTTP_NO_REQUEST_DATA, 0, 0,
                          reinterpret_cast<DWORD_PTR>(raw))) {
    fail(t, Describe(GetLastError()), true);
    return false;
  }
  return true;
}

void WinHttpWorker::handle(const Event& e) {
  auto* r = static_cast<Request*>(e.request);
  if (e.status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    requests.erase(r);
    return;
  }
  if (!requests.count(r) || r->closed) return;
  const TransferPtr t = r->owner.lock();
  if (!t || t->request != r) return;
  if (t->cancelled) {
    retire(t);
    return;
  }
  switch (e.status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      if (!WinHttpReceiveResponse(r->handle, nullptr)) fail(t, Describe(GetLastError()), true);
      break;
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      headersIn(t);
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      if (e.value == 0) {
        ended(t);
      } else if (!WinHttpReadData(r->handle, r->buffer.data(), std::min<DWORD>(e.value, kReadChunk), nullptr)) {
        fail(t, Describe(GetLastError()), true);
      }
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      if (e.value == 0) {
        ended(t);
        return;
      }
      if (!t->pace.take(e.value, settings.maxBytes, NowMs())) {
        fail(t, "response longer than " + std::to_string(settings.maxBytes) + " bytes", false);
        return;
      }
      t->body.insert(t->body.end(), r->buffer.begin(), r->buffer.begin() + e.value);
      readNext(t);
      break;
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
      // A failed handshake is not the certificate's doing.
      r->certificateFlags = e.value & ~DWORD(WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR);
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      // Headers past the size given to WinHTTP: our cap, when it is the smaller.
      if (e.value == ERROR_WINHTTP_HEADER_SIZE_OVERFLOW)
        fail(t, settings.maxBytes <= kMaxHeaderBytes ? "response longer than " + std::to_string(settings.maxBytes) + " bytes"
                                                     : "response headers longer than " + std::to_string(kMaxHeaderBytes) + " bytes",
             false);
      else fail(t, r->certificateFlags ? DescribeCertificate(r->certificateFlags) : Describe(e.value), true);
      break;
  }
}

void WinHttpWorker::headersIn(const TransferPtr& t) {
  HINTERNET h = t->request->handle;
  // The headers count toward the cap as they do on every platform.
  DWORD headerBytes = 0;
  WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &headerBytes, WINHTTP_NO_HEADER_INDEX);
  if (!t->pace.take(headerBytes / sizeof(wchar_t), settings.maxBytes, NowMs())) {
    fail(t, "response longer than " + std::to_string(settings.maxBytes) + " bytes", false);
    return;
  }
  DWORD status = 0, size = sizeof status;
  WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &status,
                      &size, WINHTTP_NO_HEADER_INDEX);
  auto header = [&](DWORD which) -> std::optional<std::string> {
    wchar_t buffer[4096];
    DWORD bytes = sizeof buffer;
    if (!WinHttpQueryHeaders(h, which, WINHTTP_HEADER_NAME_BY_INDEX, buffer, &bytes, WINHTTP_NO_HEADER_INDEX))
      return std::nullopt;
    return Narrow(buffer, bytes / sizeof(wchar_t));
  };
  t->newResponse();
  const std::pair<DWORD, const char*> cacheHeaders[] = {
      {WINHTTP_QUERY_ETAG, "ETag"}, {WINHTTP_QUERY_LAST_MODIFIED, "Last-Modified"}, {WINHTTP_QUERY_CACHE_CONTROL, "Cache-Control"}};
  for (const auto& [which, name] : cacheHeaders)
    if (const auto value = header(which)) t->noteHeader(name, *value);
  if (status == 304) {
    notModified(t);
    return;
  }
  if (status >= 300 && status < 400) {
    // The redirect's own page, which may never end, is not read at all.
    followRedirect(t, header(WINHTTP_QUERY_LOCATION).value_or(""));
    return;
  }
  if (status >= 400) {
    fail(t, "The requested URL returned error: " + std::to_string(status), status >= 500);
    return;
  }
  if (const auto length = header(WINHTTP_QUERY_CONTENT_LENGTH)) {
    char* end = nullptr;
    const long long n = std::strtoll(length->c_str(), &end, 10);
    if (end != length->c_str() && *end == 0 && n >= 0) t->announced = n;
  }
  if (t->announced > settings.maxBytes) {
    fail(t, "response longer than " + std::to_string(settings.maxBytes) + " bytes", false);
    return;
  }
  // The announced length is only a hint: never trust it beyond the cap.
  if (t->announced > 0) t->body.reserve(size_t(t->announced));
  readNext(t);
}

// Asks for what has come in so far: a read of a whole buffer would wait for it to fill
// (under Wine it does), and the limits would see no byte of a slow body until then.
void WinHttpWorker::readNext(const TransferPtr& t) {
  if (!WinHttpQueryDataAvailable(t->request->handle, nullptr)) fail(t, Describe(GetLastError()), true);
}

// The body's end, or the connection's end before the announced length: a cut, not a body.
void WinHttpWorker::ended(const TransferPtr& t) {
  if (t->announced >= 0 && int64_t(t->body.size()) < t->announced) {
    fail(t, "connection closed after " + std::to_string(t->body.size()) + " of " + std::to_string(t->announced) + " bytes",
         true);
    return;
  }
  succeed(t);
}

void WinHttpWorker::followRedirect(const TransferPtr& t, const std::string& location) {
  if (const std::string why = t->follow(location, settings); !why.empty()) {
    fail(t, why, false);
    return;
  }
  close(*t);
  open(t);
}

// Lets go of the transfer's request: WinHTTP cancels what is pending on it and reports the
// handle closing later.
void WinHttpWorker::close(Transfer& t) {
  Request* r = t.request;
  t.request = nullptr;
  if (!r || r->closed) return;
  r->closed = true;
  WinHttpCloseHandle(r->handle);
  WinHttpCloseHandle(r->connect);
}

void WinHttpWorker::retire(const std::shared_ptr<transfer::Transfer>& base) {
  auto* t = static_cast<Transfer*>(base.get());
  close(*t);
  active.erase(t->id);
  t->body.clear();
  t->body.shrink_to_fit();
}

}  // namespace

std::unique_ptr<transfer::Worker> transfer::MakeWorker(const Settings& s) { return std::make_unique<WinHttpWorker>(s); }

}  // namespace host::net
