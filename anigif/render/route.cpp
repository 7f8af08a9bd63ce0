// The timer callback route: every expiry of a timer armed by an instance reaches that
// instance's TimerTick, and nothing once the instance has released its animation.
//
// A route is a shared object that the armed timer's callback holds. Releasing it only
// clears its target, so a tick that is running through it when the control is released
// or reloaded from inside an event handler finishes on valid memory.
#include "anigif/core/state.h"

namespace anigif {

struct ucAniGIF::State::TimerRoute {
  State* target = nullptr;
  int32_t number = 0;
};

namespace {
int32_t NextRouteNumber() {
  static int32_t next = 0;
  next = next == INT32_MAX ? 1 : next + 1;
  return next;
}
}  // namespace

int32_t ucAniGIF::State::CreateTimerCallback(int32_t, int32_t, int32_t routeNumber, State* target, bool) {
  const char* title = "Error in ucAniGIF.cb_Callback";
  if (routeNumber != 0) {
    self.Screen().messageBox("nThunkNo doesn't exist.", title);
    return 0;
  }
  if (!target) target = this;
  if (failRouteAllocation) {
    failRouteAllocation = false;
    return 0;
  }
  auto route = std::make_shared<TimerRoute>();
  route->target = target;
  route->number = NextRouteNumber();
  route_ = route;
  callbackBlock = uintptr_t(route->number);
  return route->number;
}

host::loop::TimerProc ucAniGIF::State::RouteProc() const {
  return [route = route_](host::loop::WindowHandle w, uint32_t m, intptr_t id, uint32_t t) {
    if (route && route->target) route->target->TimerTick(w, m, int32_t(id), t);
  };
}

void ucAniGIF::State::FreeTimerCallback() {
  if (callbackBlock == 0) return;
  // A timer must never outlive its route, also when the host can no longer answer.
  if (timerId != 0 && self.Site()) {
    try {
      self.Loop().killTimer(timerWindow, timerId);
    } catch (...) {
    }
    timerId = 0;
  }
  if (route_) route_->target = nullptr;
  route_.reset();
  callbackBlock = 0;
}

}  // namespace anigif
