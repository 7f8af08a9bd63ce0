// host/net: what every downloader does around its transport (libcurl, WinHTTP), so that
// the rules are the same whatever fetches the bytes: notices posted to the requesting loop
// and never after a cancel, the limits on time and size of a transfer in flight, file
// addresses, and the offline cache on success and on failure. Inside the library only.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/net/cache.h"
#include "host/net/downloader.h"

namespace host::net::transfer {

int64_t NowMs();

// The part of a transfer that the loop's thread and the worker share. Once cancelled,
// nothing more is posted, and notices already queued are dropped when they run.
struct Delivery {
  virtual ~Delivery() = default;
  uint64_t id = 0;
  std::mutex m;
  loop::MessageLoop* loop = nullptr;
  Downloader::Sink sink;
  std::atomic<bool> cancelled{false};
};

// A fresh id for a transfer, unique in the process.
uint64_t NextId();

// Queues `n` on the transfer's loop unless it is cancelled, before or after.
void Post(const std::shared_ptr<Delivery>& d, Notice n);

// Transfers by id, for cancel(). A transfer stays cancellable while any notice of it waits
// on a loop (the queued task holds it); once the last one has run, its entry is only a
// dead weak pointer, dropped on the next add().
class Registry {
 public:
  void add(const std::shared_ptr<Delivery>& d);
  // Marks the transfer cancelled and lets go of its sink (on the caller's thread, the
  // loop's); null when the id is unknown or every notice of it has run.
  std::shared_ptr<Delivery> cancel(uint64_t id);

 private:
  std::mutex m_;
  std::map<uint64_t, std::weak_ptr<Delivery>> byId_;
};

// The time and size limits of a transfer in flight. Every byte of every response counts
// toward the cap, headers included: it is on what a server makes us take in.
class Pace {
 public:
  void begin(int64_t nowMs);
  // Counts bytes taken in; false once the cap is passed.
  bool take(int64_t bytes, int64_t maxBytes, int64_t nowMs);
  // Why the transfer must end now (no byte for the stall timeout, too long over all, too
  // slow over the last low-speed window), or "" while it may go on.
  std::string overdue(const Settings& s, int64_t nowMs);
  int64_t received() const { return received_; }

 private:
  int64_t startMs_ = 0, lastByteMs_ = 0, received_ = 0;
  // (time, received) now and then over the last low-speed window and a little more.
  std::deque<std::pair<int64_t, int64_t>> samples_;
};

// How long a body may be used without asking again, from the response's Cache-Control.
int64_t FreshForMs(const Settings& s, const std::string& cacheControl);

// A progress notice every 100 ms at most, and only when the body has grown.
class ProgressGate {
 public:
  explicit ProgressGate(int64_t nowMs = 0) : lastMs_(nowMs) {}
  bool due(size_t bodyBytes, int64_t nowMs);

 private:
  int64_t lastMs_;
  size_t lastBytes_ = 0;
};

// What a transfer holds besides its transport, and the steps every downloader takes with
// it the same way. The worker's own, but for what Delivery shares with the loop.
struct Transfer : Delivery {
  std::string address;  // as asked for: the cache key
  std::string url;      // where the current request goes, after redirects
  uint32_t options = 0;
  std::vector<uint8_t> body;
  int64_t announced = -1;  // the length the server announced, -1 when none
  int redirects = 0;
  // The kept copy's validators, sent with the request; the response's, kept with its body.
  Validators asked, answered;
  std::string cacheControl;  // the response's
  Pace pace;
  ProgressGate progress;

  void begin(int64_t nowMs) {
    pace.begin(nowMs);
    progress = ProgressGate(nowMs);
  }
  // Takes a redirect to `location` (relative to url) under the rules: "" when url is now
  // the new address and the body forgotten, else why it is not followed.
  std::string follow(const std::string& location, const Settings& s);
  // A response begins (after a redirect or a 100 Continue): what the last one said of
  // caching is forgotten.
  void newResponse() {
    answered = {};
    cacheControl.clear();
  }
  // Notes a response header that concerns the cache; `name` in any case.
  void noteHeader(const std::string& name, const std::string& value);
  // The request's conditional header lines ("If-None-Match: ...") for the kept copy.
  std::vector<std::string> conditions() const;
  // The notices that end the transfer (the body moves into the completion).
  Notice completion(const Settings& s);
  Notice failure(const Settings& s, const std::string& why, bool networkFailure) const;

  // What the worker's regular look at a transfer in flight finds.
  enum class Review { Going, Cancelled, Overdue, Progress };
  // Overdue: `why` says which limit; Progress: a progress notice is due (progressNotice()).
  Review review(const Settings& s, int64_t nowMs, std::string* why);
  Notice progressNotice() const;
};

// The worker thread behind a SystemDownloader: what every platform's worker does the
// same way is here, the transport (libcurl, WinHTTP) in the platform's subclass
// (MakeWorker). All but submit(), cancel() and active() run on the worker's thread.
class Worker {
 public:
  explicit Worker(const Settings& s) : settings(s) {}
  virtual ~Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // A transfer of the platform's own kind, for Prepare() and then submit().
  virtual std::shared_ptr<Transfer> make() const = 0;
  virtual void submit(std::shared_ptr<Transfer> t) = 0;
  virtual void cancel(uint64_t id) = 0;
  // Transfers the worker still holds.
  size_t active() const { return activeCount; }

 protected:
  // Before a request under kReadCachedIfNetFails: a kept copy still fresh ends the
  // transfer at once (true); otherwise the copy's validators go with the request.
  bool servedFresh(const std::shared_ptr<Transfer>& t);
  // The transfer's end: its notice posted, then retire().
  void succeed(const std::shared_ptr<Transfer>& t);
  // A 304 answer: the kept copy is the body.
  void notModified(const std::shared_ptr<Transfer>& t);
  void fail(const std::shared_ptr<Transfer>& t, const std::string& why, bool networkFailure);
  // Lets go of the transfer and whatever the transport holds for it.
  virtual void retire(const std::shared_ptr<Transfer>& t) = 0;
  // Ends a transfer of a file address with the file's bytes; false for another scheme.
  bool readIfFile(const std::shared_ptr<Transfer>& t);
  // The regular look at the transfers in flight: cancelled ones leave, stalled and slow
  // ones fail, the others report progress now and then.
  void review(const std::vector<std::shared_ptr<Transfer>>& inFlight);

  const Settings settings;
  Registry registry;
  // Until when each address's kept copy is used without asking (NowMs()); the worker's.
  std::map<std::string, int64_t> freshUntilMs;
  std::atomic<size_t> activeCount{0};
};

// The platform's worker (downloader.cpp: libcurl; downloader_win32.cpp: WinHTTP).
std::unique_ptr<Worker> MakeWorker(const Settings& s);

// Fills in what every transfer starts with (a fresh id, the address, where its notices
// go); throws host::Error, and nothing starts, for an address no read may start from.
void Prepare(Transfer& t, const std::string& address, uint32_t options, loop::MessageLoop& loop,
             Downloader::Sink sink);

// The completion of a body read from the network or a file. Under kReadCachedIfNetFails
// the body is offered to the cache (a cache that cannot be written costs the next offline
// read, not this one), unless the copy kept is this body already: an unchanged copy is
// never written again.
Notice Completion(const Settings& s, const std::string& address, uint32_t options, std::vector<uint8_t> body,
                  int64_t announced, const Validators& validators = {});
// The failure of a read; when the network let it down (as opposed to a definite answer
// or a rule of ours) under kReadCachedIfNetFails, the completion from the kept copy.
Notice Failure(const Settings& s, const std::string& address, uint32_t options, const std::string& why,
               bool networkFailure, int64_t bytesRead, int64_t announced);

// Reads a file address through the reader that refuses FIFOs and devices (one of those
// would otherwise hold the worker for ever): the body, or why there is none.
struct FileBody {
  std::vector<uint8_t> body;
  std::string error;
};
FileBody ReadFileAddress(const std::string& address, int64_t maxBytes);

}  // namespace host::net::transfer
