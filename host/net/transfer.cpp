/*
 * Implements the transport-independent half of every download: which addresses and redirects are
 * allowed, posting notices to the requesting loop unless cancelled, cancellation by id, time, size
 * and speed limits, progress throttling, Cache-Control freshness and the offline cache. A platform
 * Worker uses servedFresh() before a request and review() regularly while transfers are in flight.
 * It ends each transfer through succeed(), notModified() or fail(), each posting one notice and
 * then calling retire(). Delivery's mutex is shared by the worker thread and the loop thread,
 * while freshUntilMs is touched only by the worker's thread.
 */
#include "host/net/transfer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

#include "host/error.h"
#include "host/files/files.h"
#include "host/net/cache.h"
#include "host/net/url.h"

namespace host::net {

namespace {
bool IsHttp(const std::string& scheme) { return scheme == "http" || scheme == "https"; }
}  // namespace

bool AddressAllowed(const std::string& address) {
  const auto p = ParseUrl(address);
  return p && (IsHttp(p->scheme) || p->scheme == "file");
}

// The target must be http or https even when the source is a file address, and https to http is
// refused while http to https is allowed.
bool RedirectAllowed(const std::string& from, const std::string& to) {
  const auto a = ParseUrl(from), b = ParseUrl(to);
  if (!a || !b || !IsHttp(b->scheme)) return false;
  return !(a->scheme == "https" && b->scheme == "http");
}

}  // namespace host::net

namespace host::net::transfer {

// Steady clock: unaffected by wall-clock changes, so only differences between two values mean
// anything.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The counter starts at 0 and is pre-incremented, so the first id is 1 and 0 is never handed out.
uint64_t NextId() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}

// Cancelled is checked twice: here, and again in the task, because cancel() may run between
// queuing and running. The sink is copied out under the lock and called outside it, so a sink that
// calls cancel(), which locks d->m, cannot deadlock. The lambda holds d, keeping the Registry's
// weak entry lockable while the task waits.
void Post(const std::shared_ptr<Delivery>& d, Notice n) {
  std::lock_guard lock(d->m);
  if (d->cancelled) return;
  d->loop->post([d, n = std::move(n)]() mutable {
    Downloader::Sink sink;
    {
      std::lock_guard lock2(d->m);
      if (d->cancelled) return;
      sink = d->sink;
    }
    if (sink) sink(n);
  });
}

// Expired entries are pruned on each add, so the map grows only with transfers something still
// holds.
void Registry::add(const std::shared_ptr<Delivery>& d) {
  std::lock_guard lock(m_);
  std::erase_if(byId_, [](const auto& entry) { return entry.second.expired(); });
  byId_[d->id] = d;
}

std::shared_ptr<Delivery> Registry::cancel(uint64_t id) {
  std::shared_ptr<Delivery> d;
  {
    std::lock_guard lock(m_);
    auto it = byId_.find(id);
    if (it == byId_.end()) return nullptr;
    d = it->second.lock();
    byId_.erase(it);
  }
  if (!d) return nullptr;
  // The sink is moved into this local, so it is destroyed after d->m is released, on the caller's
  // thread, at the end of cancel().
  Downloader::Sink dropped;
  {
    std::lock_guard lock(d->m);
    d->cancelled = true;
    d->loop = nullptr;
    dropped = std::move(d->sink);
  }
  return d;
}

void Pace::begin(int64_t nowMs) {
  startMs_ = lastByteMs_ = nowMs;
  received_ = 0;
  // Seeded with (now, 0), so the low-speed check measures from the transfer's start.
  samples_.assign(1, {nowMs, 0});
}

// The cap is checked after adding: with maxBytes 1000, taking 600 then 500 returns false at 1100.
bool Pace::take(int64_t bytes, int64_t maxBytes, int64_t nowMs) {
  lastByteMs_ = nowMs;
  received_ += bytes;
  return received_ <= maxBytes;
}

// Checks stall, then total time, then speed. A sample is added at most every window/16 ms.
// Example: window 10000 ms, limit 100 B/s, front sample (0, 0), now 12000 with 1000 bytes
// received: 1000*1000 is below 100*12000, so it is too slow.
std::string Pace::overdue(const Settings& s, int64_t now) {
  if (now - lastByteMs_ > int64_t(s.stallTimeout.count()))
    return "no data for " + std::to_string(s.stallTimeout.count()) + " ms";
  if (now - startMs_ > int64_t(s.totalTimeout.count()))
    return "not finished within " + std::to_string(s.totalTimeout.count()) + " ms";
  const int64_t window = std::max<int64_t>(s.lowSpeedWindow.count(), 1);
  if (samples_.empty() || now - samples_.back().first >= std::max<int64_t>(window / 16, 1))
    samples_.emplace_back(now, received_);
  // The oldest sample kept is the last one at least a window old.
  while (samples_.size() > 1 && now - samples_[1].first >= window) samples_.pop_front();
  const auto [since, then] = samples_.front();
  // No verdict until the oldest sample spans a whole window; a limit of zero or less turns the
  // speed check off.
  if (now - since < window || s.lowSpeedBytesPerSecond <= 0) return "";
  if ((received_ - then) * 1000 >= s.lowSpeedBytesPerSecond * (now - since)) return "";
  return "slower than " + std::to_string(s.lowSpeedBytesPerSecond) + " bytes a second over " +
         std::to_string(window) + " ms";
}

bool ProgressGate::due(size_t bodyBytes, int64_t nowMs) {
  // lastBytes_ starts at 0, so an empty body never earns a progress notice.
  if (bodyBytes == lastBytes_ || nowMs - lastMs_ < 100) return false;
  lastMs_ = nowMs;
  lastBytes_ = bodyBytes;
  return true;
}

namespace {

// The completion with the copy kept for `address`, if there is one.
std::optional<Notice> FromCopy(const Settings& s, const std::string& address) {
  auto kept = BodyCache(CacheFolder(s), s.cacheMaxBytes).load(address, s.maxBytes);
  if (!kept) return std::nullopt;
  Notice n;
  n.kind = Notice::Kind::Complete;
  n.status = kStatusComplete;
  n.bytesRead = n.bytesMax = int64_t(kept->size());
  n.value = std::move(*kept);
  n.fromCache = true;
  return n;
}

bool IsKept(const BodyCache& cache, const std::string& address, const std::vector<uint8_t>& body,
            const Validators& validators) {
  if (cache.validators(address) != validators) return false;
  // Validators are compared first; both they and the bytes must match, so a body whose validators
  // changed is staged again.
  const auto kept = cache.load(address, int64_t(body.size()));
  return kept && *kept == body;
}

std::string Lower(std::string text) {
  // Cast to unsigned char because std::tolower on a negative char is undefined.
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// A response's Cache-Control, directives separated by commas:
//   no-store, no-cache, max-age=0   ask every time
//   max-age=N                       N seconds
//   none of these                   the settings' freshFor
// and never more than a day, whatever the server says.
int64_t FreshForMs(const Settings& s, const std::string& cacheControl) {
  // Example: "public, Max-Age=60" is lowered and split, and "max-age=60" gives 60000. A later
  // max-age overrides an earlier one; a malformed one is skipped; no-store or no-cache anywhere
  // returns 0 at once.
  constexpr int64_t kDayMs = 24 * 3600 * 1000;
  int64_t ms = int64_t(std::chrono::milliseconds(s.freshFor).count());
  const std::string all = Lower(cacheControl);
  size_t at = 0;
  // "<=" lets the piece after a trailing comma, and an empty header, run once as an empty
  // directive.
  while (at <= all.size()) {
    const size_t comma = std::min(all.find(',', at), all.size());
    std::string d = all.substr(at, comma - at);
    at = comma + 1;
    // When a piece is all blanks, both erases leave it empty instead of throwing.
    d.erase(0, d.find_first_not_of(" \t"));
    d.erase(d.find_last_not_of(" \t") + 1);
    if (d == "no-store" || d == "no-cache") return 0;
    if (d.rfind("max-age=", 0) == 0) {
      const std::string digits = d.substr(8);
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
      // More than six digits is already over a day, and clamping it here keeps stoll from
      // overflowing.
      ms = digits.size() > 6 ? kDayMs : int64_t(std::stoll(digits)) * 1000;
    }
  }
  return std::clamp<int64_t>(ms, 0, kDayMs);
}

Notice Completion(const Settings& s, const std::string& address, uint32_t options, std::vector<uint8_t> body,
                  int64_t announced, const Validators& validators) {
  Notice n;
  if (options & kReadCachedIfNetFails) {
    const BodyCache cache(CacheFolder(s), s.cacheMaxBytes);
    // A staging result only goes into cacheOffer when the kept copy differs; otherwise cacheOffer
    // keeps its default.
    if (!IsKept(cache, address, body, validators)) n.cacheOffer = cache.stage(address, body, validators);
  }
  n.kind = Notice::Kind::Complete;
  n.status = kStatusComplete;
  n.bytesRead = int64_t(body.size());
  n.bytesMax = announced >= 0 ? announced : n.bytesRead;
  n.value = std::move(body);
  return n;
}

Notice Failure(const Settings& s, const std::string& address, uint32_t options, const std::string& why,
               bool networkFailure, int64_t bytesRead, int64_t announced) {
  Notice n;
  // Only network failures fall back to the kept copy; it comes as a completion still carrying the
  // error text.
  if (networkFailure && (options & kReadCachedIfNetFails)) {
    if (auto kept = FromCopy(s, address)) {
      kept->error = why;
      return std::move(*kept);
    }
  }
  n.status = kStatusError;
  n.bytesRead = bytesRead;
  n.bytesMax = announced;
  n.error = why;
  return n;
}

void Prepare(Transfer& t, const std::string& address, uint32_t options, loop::MessageLoop& loop,
             Downloader::Sink sink) {
  // Checked before an id is taken, so a refused address uses none.
  if (!AddressAllowed(address)) throw Error(kErrInvalidProperty, "AsyncRead", "Cannot read from " + address);
  t.id = NextId();
  t.address = t.url = address;
  t.options = options;
  t.loop = &loop;
  t.sink = std::move(sink);
}

std::string Transfer::follow(const std::string& location, const Settings& s) {
  const std::optional<std::string> to = location.empty() ? std::nullopt : ResolveUrl(url, location);
  if (!to) return "redirect without a location";
  // The count rises before the rule check: with maxRedirects 5, the sixth redirect fails whatever
  // its target.
  if (++redirects > s.maxRedirects) return "more than " + std::to_string(s.maxRedirects) + " redirects";
  if (!RedirectAllowed(url, *to)) return "redirect to " + *to + " refused";
  url = *to;
  body.clear();
  announced = -1;
  return "";
}

void Transfer::noteHeader(const std::string& name, const std::string& value) {
  const std::string lower = Lower(name);
  if (lower == "etag") answered.etag = value;
  else if (lower == "last-modified") answered.lastModified = value;
  else if (lower == "cache-control") cacheControl += (cacheControl.empty() ? "" : ",") + value;
}

std::vector<std::string> Transfer::conditions() const {
  std::vector<std::string> lines;
  if (!asked.etag.empty()) lines.push_back("If-None-Match: " + asked.etag);
  if (!asked.lastModified.empty()) lines.push_back("If-Modified-Since: " + asked.lastModified);
  return lines;
}

Notice Transfer::completion(const Settings& s) {
  return Completion(s, address, options, std::move(body), announced, answered);
}

Notice Transfer::failure(const Settings& s, const std::string& why, bool networkFailure) const {
  return Failure(s, address, options, why, networkFailure, int64_t(body.size()), announced);
}

Transfer::Review Transfer::review(const Settings& s, int64_t nowMs, std::string* why) {
  if (cancelled) return Review::Cancelled;
  // The assignment runs on every call, so why is "" whenever the result is not Overdue;
  // cancellation wins over limits.
  if (*why = pace.overdue(s, nowMs); !why->empty()) return Review::Overdue;
  return progress.due(body.size(), nowMs) ? Review::Progress : Review::Going;
}

Notice Transfer::progressNotice() const {
  Notice n;
  n.status = kStatusReceiving;
  n.bytesRead = int64_t(body.size());
  n.bytesMax = announced;
  return n;
}

bool Worker::servedFresh(const std::shared_ptr<Transfer>& t) {
  if (!(t->options & kReadCachedIfNetFails)) return false;
  // freshUntilMs lives only in this worker, so a new worker always asks the server, with
  // validators when a copy is kept.
  if (const auto until = freshUntilMs.find(t->address); until != freshUntilMs.end() && NowMs() < until->second) {
    if (auto kept = FromCopy(settings, t->address)) {
      Post(t, std::move(*kept));
      retire(t);
      return true;
    }
  }
  t->asked = BodyCache(CacheFolder(settings), settings.cacheMaxBytes).validators(t->address);
  return false;
}

void Worker::succeed(const std::shared_ptr<Transfer>& t) {
  if (t->options & kReadCachedIfNetFails) freshUntilMs[t->address] = NowMs() + FreshForMs(settings, t->cacheControl);
  Post(t, t->completion(settings));
  retire(t);
}

// Only a conditional request is answered so: without a copy to play, the answer is no body.
void Worker::notModified(const std::shared_ptr<Transfer>& t) {
  auto kept = FromCopy(settings, t->address);
  if (!kept) {
    // Passed as no network failure, so Failure does not look for the copy that is already known to
    // be missing.
    fail(t, "the server answered 304 (not modified) but no copy is kept", false);
    return;
  }
  freshUntilMs[t->address] = NowMs() + FreshForMs(settings, t->cacheControl);
  Post(t, std::move(*kept));
  retire(t);
}

void Worker::fail(const std::shared_ptr<Transfer>& t, const std::string& why, bool networkFailure) {
  Post(t, t->failure(settings, why, networkFailure));
  retire(t);
}

bool Worker::readIfFile(const std::shared_ptr<Transfer>& t) {
  const auto p = ParseUrl(t->url);
  // follow() refuses redirects to non-http schemes, so only the first request can be a file
  // address.
  if (!p || p->scheme != "file") return false;
  FileBody f = ReadFileAddress(t->url, settings.maxBytes);
  if (!f.error.empty()) {
    fail(t, f.error, false);
  } else {
    t->body = std::move(f.body);
    succeed(t);
  }
  return true;
}

void Worker::review(const std::vector<std::shared_ptr<Transfer>>& inFlight) {
  const int64_t now = NowMs();
  for (const auto& t : inFlight) {
    std::string why;
    switch (t->review(settings, now, &why)) {
      case Transfer::Review::Cancelled: retire(t); break;
      // A stall or timeout counts as a network failure, so a kept copy may answer instead.
      case Transfer::Review::Overdue: fail(t, why, true); break;
      case Transfer::Review::Progress: Post(t, t->progressNotice()); break;
      case Transfer::Review::Going: break;
    }
  }
}

FileBody ReadFileAddress(const std::string& address, int64_t maxBytes) {
  FileBody out;
  const auto url = ParseUrl(address);
  const auto path = url ? FilePathOf(*url) : std::nullopt;
  if (!path) {
    out.error = "file addresses name no other host";
    return out;
  }
  files::ReadResult r = files::ReadWholeFile(*path, maxBytes);
  // An empty file is a success with an empty body.
  if (r.error == files::ReadError::Empty) r.error = files::ReadError::None;
  if (!r.ok()) {
    out.error = std::string("file ") + files::Describe(r.error);
    return out;
  }
  out.body = std::move(r.bytes);
  return out;
}

}  // namespace host::net::transfer
