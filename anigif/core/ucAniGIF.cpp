#include "anigif/core/state.h"

#include "anigif/decode/frame_store.h"

#include <set>

namespace anigif {

namespace {

// Identities are small positive numbers handed out in turn and skipped while in use, so
// that the play timer (identity) and the delayed-decode timer (minus identity) never
// collide between live instances.
std::set<int32_t>& LiveIdentities() {
  static std::set<int32_t> live;
  return live;
}

int32_t TakeIdentity() {
  static int32_t next = 0;
  auto& live = LiveIdentities();
  do next = next == INT32_MAX ? 1 : next + 1;
  while (live.count(next));
  live.insert(next);
  return next;
}

}  // namespace

ucAniGIF::State::State(ucAniGIF& control) : self(control), identity_(TakeIdentity()) {}

ucAniGIF::State::~State() = default;

ucAniGIF::ucAniGIF() : s_(std::make_unique<State>(*this)) {}

// The state is emptied while the control is still whole: releasing the animation kills
// its timer through the host's loop, which the component base gives.
ucAniGIF::~ucAniGIF() {
  *s_->alive_ = false;
  s_->FreeTimerCallback();
  s_->ReleaseAnimation();
  LiveIdentities().erase(s_->identity_);
}

void ucAniGIF::Register() {
  host::forms::RegisterUserControl("ucAniGIF", [] { return std::make_unique<ucAniGIF>(); });
}

void ucAniGIF::State::Initialize() {
  self.ScaleMode(host::forms::kScalePixels);
  minFrameDelay = 50;
  stretchMode = 1;
  delayAnimation = 1;
  self.DrawStyle(host::forms::kDrawDot);
  self.ForeColor(0x80000006);
}

void ucAniGIF::State::Terminate() {
  self.CancelAsyncRead("remoteGIF");
  ReleaseAnimation();
  FreeTimerCallback();
}

bool ucAniGIF::State::IsRunMode() const {
  try {
    return self.AmbientUserMode();
  } catch (...) {
    return false;
  }
}

}  // namespace anigif
