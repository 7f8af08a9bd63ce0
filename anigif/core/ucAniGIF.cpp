#include "anigif/core/ucAniGIF.h"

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

ucAniGIF::ucAniGIF() : identity_(TakeIdentity()) {}

ucAniGIF::~ucAniGIF() {
  *alive_ = false;
  FreeTimerCallback();
  ReleaseAnimation();
  LiveIdentities().erase(identity_);
}

void ucAniGIF::Register() {
  host::forms::RegisterUserControl("ucAniGIF", [] { return std::make_unique<ucAniGIF>(); });
}

void ucAniGIF::Initialize() {
  ScaleMode(host::forms::kScalePixels);
  minFrameDelay = 50;
  stretchMode = 1;
  delayAnimation = 1;
  DrawStyle(host::forms::kDrawDot);
  ForeColor(0x80000006);
}

void ucAniGIF::Terminate() {
  CancelAsyncRead("remoteGIF");
  ReleaseAnimation();
  FreeTimerCallback();
}

bool ucAniGIF::IsRunMode() const {
  try {
    return AmbientUserMode();
  } catch (...) {
    return false;
  }
}

}  // namespace anigif
