// Downloads on Windows. FIXME: a WinHTTP transfer with the limits, redirect rules and
// offline cache of the libcurl one. Until then every http(s) or file address fails at
// once, through the same notice a failed transfer gives, so that a control shows its
// usual error and the saver goes on with the scene.
#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <set>

#include "host/error.h"
#include "host/net/downloader.h"
#include "host/net/system.h"

namespace host::net {

namespace {

bool HasScheme(const std::string& address, const std::string& scheme) {
  if (address.size() <= scheme.size() + 3) return false;
  for (size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i]) return false;
  return address.compare(scheme.size(), 3, "://") == 0;
}

class UnavailableDownloader : public Downloader {
 public:
  uint64_t start(const std::string& address, uint32_t, loop::MessageLoop& loop, Sink sink) override {
    if (!HasScheme(address, "http") && !HasScheme(address, "https") && !HasScheme(address, "file"))
      throw Error(kErrInvalidProperty, "AsyncRead", "Cannot read from " + address);
    uint64_t id;
    {
      std::lock_guard lock(state_->m);
      id = ++state_->lastId;
      state_->live.insert(id);
    }
    // The task may outlive this downloader (another one installed meanwhile).
    loop.post([state = state_, id, sink = std::move(sink)] {
      {
        std::lock_guard lock(state->m);
        if (!state->live.erase(id)) return;
      }
      Notice n;
      n.kind = Notice::Kind::Progress;
      n.status = kStatusError;
      n.error = "downloads are not available in the Windows build yet";
      sink(n);
    });
    return id;
  }
  void cancel(uint64_t id) override {
    std::lock_guard lock(state_->m);
    state_->live.erase(id);
  }

 private:
  struct State {
    std::mutex m;
    uint64_t lastId = 0;
    std::set<uint64_t> live;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace

std::shared_ptr<Downloader> MakeSystemDownloader() { return std::make_shared<UnavailableDownloader>(); }

}  // namespace host::net
