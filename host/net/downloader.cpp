#include "host/net/downloader.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "host/error.h"
#include "host/files/files.h"
#include "host/net/cache.h"
#include "host/net/transfer.h"
#include "host/net/url.h"

namespace host::net {

namespace {

using transfer::NowMs;

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StartsWithNoCase(const char* data, size_t n, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= n || std::tolower(static_cast<unsigned char>(data[i])) != prefix[i]) return false;
  return true;
}

std::string Trimmed(const char* data, size_t n) {
  size_t a = 0, b = n;
  while (a < b && std::isspace(static_cast<unsigned char>(data[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(data[b - 1]))) --b;
  return std::string(data + a, b - a);
}

// Failures that mean the network let us down, as opposed to a definite answer (a 4xx
// from the server) or a rule of ours (size cap, refused redirect).
bool NetworkFailure(CURLcode rc, long httpCode) {
  if (rc == CURLE_HTTP_RETURNED_ERROR) return httpCode >= 500;
  return rc != CURLE_OK;
}

// ---- Transfers ---------------------------------------------------------------------

// libcurl's multi interface, driven from the worker's thread.
class CurlWorker final : public transfer::Worker {
 public:
  // A transfer and its libcurl handle.
  struct Transfer : transfer::Transfer {
    CURL* easy = nullptr;
    int64_t maxBytes = 0;  // the settings' cap, for libcurl's callbacks
    // The response being read: its status and, for a redirect, where it points. Its
    // headers complete, a redirect is ended there and followed.
    long status = 0;
    std::string location;
    bool redirectReady = false;
    bool overCap = false;
    curl_slist* conditionList = nullptr;  // the request's conditional headers
    char errorText[CURL_ERROR_SIZE] = {};
  };
  using TransferPtr = std::shared_ptr<Transfer>;

  explicit CurlWorker(const Settings& s) : transfer::Worker(s) {
    InitCurlOnce();
    multi = curl_multi_init();
    thread = std::thread([this] { run(); });
  }
  ~CurlWorker() override {
    {
      std::lock_guard lock(m);
      quit = true;
    }
    curl_multi_wakeup(multi);
    thread.join();
    for (auto& [easy, t] : active) {
      curl_multi_remove_handle(multi, easy);
      curl_easy_cleanup(easy);
    }
    curl_multi_cleanup(multi);
  }

  std::shared_ptr<transfer::Transfer> make() const override { return std::make_shared<Transfer>(); }

  void submit(std::shared_ptr<transfer::Transfer> base) override {
    auto t = std::static_pointer_cast<Transfer>(std::move(base));
    t->maxBytes = settings.maxBytes;
    registry.add(t);
    {
      std::lock_guard lock(m);
      incoming.push_back(t);
    }
    curl_multi_wakeup(multi);
  }

  void cancel(uint64_t id) override {
    if (registry.cancel(id)) curl_multi_wakeup(multi);
  }

 private:
  void run();
  void begin(const TransferPtr& t);
  void finished(const TransferPtr& t, CURLcode rc);
  void followRedirect(const TransferPtr& t);
  void retire(const std::shared_ptr<transfer::Transfer>& t) override;

  static bool take(Transfer& t, size_t bytes);
  static size_t onBody(char* data, size_t size, size_t n, void* user);
  static size_t onHeader(char* data, size_t size, size_t n, void* user);

  CURLM* multi = nullptr;
  std::thread thread;

  std::mutex m;  // guards incoming, quit
  std::vector<TransferPtr> incoming;
  bool quit = false;

  std::map<CURL*, TransferPtr> active;  // the worker's own
};

void CurlWorker::run() {
  for (;;) {
    std::vector<TransferPtr> fresh;
    {
      std::lock_guard lock(m);
      if (quit) return;
      fresh.swap(incoming);
    }
    for (const auto& t : fresh) begin(t);
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      auto it = active.find(msg->easy_handle);
      if (it == active.end()) continue;
      const TransferPtr t = it->second;
      finished(t, msg->data.result);
    }
    std::vector<std::shared_ptr<transfer::Transfer>> inFlight;
    for (auto& [easy, t] : active) inFlight.push_back(t);
    review(inFlight);
    activeCount = active.size();
    // Stalls and cancellations are looked at every few tens of milliseconds while
    // something is in flight; an idle worker sleeps until woken.
    curl_multi_poll(multi, nullptr, 0, active.empty() ? 60000 : 50, nullptr);
  }
}

void CurlWorker::begin(const TransferPtr& t) {
  if (t->cancelled || readIfFile(t) || servedFresh(t)) return;
  CURL* e = curl_easy_init();
  if (!e) {
    fail(t, "cannot start a transfer", false);
    return;
  }
  t->easy = e;
  t->begin(NowMs());
  curl_easy_setopt(e, CURLOPT_URL, t->url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // followed by hand, under our rules
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // A cancelled transfer still resolving its host name leaves the resolver thread behind
  // instead of waiting for it: a cancel or the program's end never hangs on DNS.
  curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(settings.connectTimeout.count()));
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(settings.maxBytes));
  curl_easy_setopt(e, CURLOPT_USERAGENT, "Umbrex/1");
  for (const std::string& line : t->conditions())
    if (curl_slist* more = curl_slist_append(t->conditionList, line.c_str())) t->conditionList = more;
  if (t->conditionList) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->conditionList);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorText);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlWorker::onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlWorker::onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  active[e] = t;
  if (curl_multi_add_handle(multi, e) != CURLM_OK) {
    fail(t, "cannot start a transfer", false);
    return;
  }
  transfer::Post(t, Notice{});  // connecting
}

// Counts bytes taken in toward the cap; false once it is passed.
bool CurlWorker::take(Transfer& t, size_t bytes) {
  if (t.pace.take(int64_t(bytes), t.maxBytes, NowMs())) return true;
  t.overCap = true;
  return false;
}

// Returning less than was given ends the transfer (CURLE_WRITE_ERROR); finished() then
// tells a redirect to follow from a failure by redirectReady.
size_t CurlWorker::onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * n;
  if (!take(*t, bytes)) return 0;
  if (StartsWithNoCase(data, bytes, "http/")) {
    // A status line: a new response begins (after a 100 Continue, say).
    const std::string line = Trimmed(data, bytes);
    const size_t space = line.find(' ');
    t->status = space == std::string::npos ? 0 : std::strtol(line.c_str() + space + 1, nullptr, 10);
    t->location.clear();
    t->newResponse();
    return bytes;
  }
  if (const auto* colon = static_cast<const char*>(std::memchr(data, ':', bytes)))
    t->noteHeader(std::string(data, size_t(colon - data)), Trimmed(colon + 1, bytes - size_t(colon + 1 - data)));
  // 304 is no redirect: the kept copy is the answer.
  if (t->status >= 300 && t->status < 400 && t->status != 304) {
    if (StartsWithNoCase(data, bytes, "location:")) t->location = Trimmed(data + 9, bytes - 9);
    // The blank line that ends the headers: the redirect's own page, which may never
    // end, is not read at all.
    if (Trimmed(data, bytes).empty()) {
      t->redirectReady = true;
      return 0;
    }
  }
  return bytes;
}

size_t CurlWorker::onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t bytes = size * n;
  if (!take(*t, bytes)) return CURL_WRITEFUNC_ERROR;
  if (t->body.empty() && t->announced < 0) {
    curl_off_t length = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    t->announced = int64_t(length);
    // The announced length is only a hint: never trust it beyond the cap.
    if (length > 0) t->body.reserve(size_t(std::min<int64_t>(length, t->maxBytes)));
  }
  t->body.insert(t->body.end(), data, data + bytes);
  return bytes;
}

void CurlWorker::finished(const TransferPtr& t, CURLcode rc) {
  long code = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
  if (t->overCap || rc == CURLE_FILESIZE_EXCEEDED) {
    fail(t, "response longer than " + std::to_string(settings.maxBytes) + " bytes", false);
    return;
  }
  if (t->redirectReady) {
    followRedirect(t);
    return;
  }
  if (rc == CURLE_OK) {
    if (code == 304) notModified(t);
    else succeed(t);
    return;
  }
  const std::string why = t->errorText[0] ? t->errorText : curl_easy_strerror(rc);
  fail(t, why, NetworkFailure(rc, code));
}

void CurlWorker::followRedirect(const TransferPtr& t) {
  if (const std::string why = t->follow(t->location, settings); !why.empty()) {
    fail(t, why, false);
    return;
  }
  curl_multi_remove_handle(multi, t->easy);
  t->status = 0;
  t->location.clear();
  t->redirectReady = false;
  t->errorText[0] = 0;
  curl_easy_setopt(t->easy, CURLOPT_URL, t->url.c_str());
  if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) fail(t, "cannot follow a redirect", false);
}

void CurlWorker::retire(const std::shared_ptr<transfer::Transfer>& base) {
  auto* t = static_cast<Transfer*>(base.get());
  if (t->easy) {
    curl_multi_remove_handle(multi, t->easy);
    active.erase(t->easy);
    curl_easy_cleanup(t->easy);
    t->easy = nullptr;
  }
  curl_slist_free_all(t->conditionList);
  t->conditionList = nullptr;
  t->body.clear();
  t->body.shrink_to_fit();
}

}  // namespace

std::unique_ptr<transfer::Worker> transfer::MakeWorker(const Settings& s) { return std::make_unique<CurlWorker>(s); }

}  // namespace host::net
