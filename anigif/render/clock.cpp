// The animation clock: one one-shot timer per frame, loop counting, Action codes.
#include <algorithm>

#include "anigif/core/state.h"

namespace anigif {

// Changes a handler makes to the arguments are ignored.
bool ucAniGIF::State::RaiseFrameChanged(int32_t frameIndex, bool viaTimer) { return Raise(self.FrameChanged, frameIndex, viaTimer); }

void ucAniGIF::State::ReloadLoops() { loopsRemaining = int16_t(std::min(loopCount, int32_t(INT16_MAX))); }

// Back to frame 1 with the loop accounting restarted, shown at once.
bool ucAniGIF::State::Rewind() {
  SetAnimationTimer(false, false);
  ReloadLoops();
  currentFrame = 1;
  Repaint();
  return RaiseFrameChanged(1, false);
}

int32_t ucAniGIF::State::FrameInterval(int32_t frame) const {
  if (steppedDelay != 0) return steppedDelay;
  return std::max(frames(frame).delay, int32_t(minFrameDelay));
}

bool ucAniGIF::State::SetAnimationTimer(bool start, bool delayedDecode) {
  if (!IsRunMode()) return false;
  if (!start) {
    if (timerId != 0) self.Loop().killTimer(timerWindow, timerId);
    timerId = 0;
    playState = 0;
    return true;
  }
  if (playState == 1) return false;
  playState = 0;
  if (currentFrame == 0 || StoredFrames() <= 1) return false;
  // At most one timer is armed: a new one replaces whatever is still waiting.
  if (timerId != 0) {
    self.Loop().killTimer(timerWindow, timerId);
    timerId = 0;
  }
  if (readPos == 0) {
    readPos = CreateTimerCallback(1, 4, 0, nullptr, true);
    if (readPos == 0) {
      // Without a route the animation stays on its first frame as a still picture.
      frames.raw().resize(1);
      frames(1).disposal = 0;
      return false;
    }
  }
  timerWindow = self.ContainerHwnd();
  if (delayedDecode) {
    timerId = -identity();
  } else {
    timerId = identity();
  }
  self.Loop().setTimer(timerWindow, timerId, uint32_t(delayedDecode ? 20 : FrameInterval(currentFrame)), RouteProc());
  if (!delayedDecode) playState = 1;
  return true;
}

int32_t ucAniGIF::State::TimerTick(uint32_t window, uint32_t message, int32_t id, uint32_t time) {
  self.Loop().killTimer(timerWindow, id);
  if (id != identity()) {
    // The decode may have been finished and another timer armed meanwhile; only this
    // timer's own id is cleared.
    if (timerId == id) timerId = 0;
    DecodeFrames(false);
    return 0;
  }
  const Watch alive = Watched();
  const auto route = route_;
  const int32_t previous = currentFrame;
  CountOutFrom(++currentFrame);
  const int32_t count = StoredFrames();
  bool wrapped = false;
  if (currentFrame > count) {
    currentFrame = 1;
    wrapped = true;
  }
  bool carryOn;
  if (count == 1) {
    loopsRemaining = 0;
    playState = 0;
    carryOn = false;
  } else {
    carryOn = true;
    if (wrapped && loopCount != 0 && --loopsRemaining == 0) {
      carryOn = false;
      playState = 0;
      ReloadLoops();
      currentFrame = count;
    }
  }
  DecodeNextAhead();
  RepaintChange();
  if (!alive) return 0;
  // A handler may have paused, stopped, reloaded or destroyed the control; re-arm only
  // when this tick's animation is still the one playing.
  if (!RaiseFrameChanged(previous, true)) return 0;
  if (carryOn) {
    if (playState == 1 && route_ == route && timerId == id)
      self.Loop().setTimer(window, id, uint32_t(FrameInterval(currentFrame)), RouteProc());
  } else {
    Raise(self.LoopsEnded);
  }
  (void)message;
  (void)time;
  return 0;
}

bool ucAniGIF::State::FinishPendingDecode() {
  if (timerId == 0 || timerId != -identity()) return true;
  const Watch alive = Watched();
  self.Loop().killTimer(timerWindow, timerId);
  timerId = 0;
  DecodeFrames(false);  // may raise FrameChanged, whose handler may destroy the control
  return bool(alive);
}

bool ucAniGIF::State::RunAction(int32_t code) {
  if (currentFrame == 0 || !IsRunMode() || code < 0 || code > 4) return true;
  if (!FinishPendingDecode()) return false;
  switch (code) {
    case 0:
      return Rewind();
    case 1:
      if (playState == 0) {
        currentFrame = 1;
        Repaint();
      }
      SetAnimationTimer(true, false);
      return true;
    case 2:
      if (playState != 0) {
        SetAnimationTimer(false, false);
        playState = 2;
      }
      return true;
    case 3:
      SetAnimationTimer(false, false);
      CountOutFrom(currentFrame + 1);
      currentFrame = currentFrame + 1 > StoredFrames() ? 1 : currentFrame + 1;
      playState = 2;
      Repaint();
      return RaiseFrameChanged(currentFrame, false);
    default:
      if (!Rewind()) return false;
      SetAnimationTimer(true, false);
      return true;
  }
}

}  // namespace anigif
