// anigif play: the GIF in a window on the component's own clock, with keys for the
// play state, Stretch, Mirrored and the speed of that clock.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <string>

#include "host/display/display.h"
#include "host/forms/forms.h"
#include "host/loop/loop.h"
#include "host/loop/signals.h"
#include "tools/anigif/commands.h"
#include "tools/anigif/stage.h"

namespace anigif_tool {

namespace {

// Real time run faster or slower: the control's timers keep their own intervals and
// simply come due sooner or later. Changing the rate keeps time continuous.
class PlaybackClock : public host::loop::Clock {
 public:
  int64_t nowMs() const override { return int64_t(std::floor(anchor_ + double(real_.nowMs() - realAnchor_) * rate_)); }
  double rate() const { return rate_; }
  void setRate(double rate) {
    anchor_ = double(nowMs());
    realAnchor_ = real_.nowMs();
    rate_ = rate;
  }

 private:
  host::loop::RealClock real_;
  double rate_ = 1.0;
  double anchor_ = 0;
  int64_t realAnchor_ = real_.nowMs();
};

// Key codes as the display reports them; '+' comes as '=' with shift on most layouts.
constexpr int kEscape = 27, kSpace = 32, kRight = 39, kPlus = 43, kMinus = 45, kEquals = 61;

const char* StretchName(int32_t s) {
  static const char* const names[] = {"natural size", "fitted", "stretched", "natural size unless too large",
                                      "natural size, player resized"};
  return s >= 0 && s <= 4 ? names[s] : "?";
}

const char* MirrorName(int32_t m) {
  static const char* const names[] = {"none", "left to right", "top to bottom", "both"};
  return m >= 0 && m <= 3 ? names[m] : "?";
}

}  // namespace

int RunPlay(const std::string& source) {
  PlaybackClock clock;
  host::loop::MessageLoop loop(clock);
  // Before any thread starts (the display's, the downloader's), so that all of them
  // leave these signals to the loop: the window closes as a close request closes it,
  // and then the signal ends the process, as it would have without being caught.
  host::loop::SignalWatch termination(loop, {SIGTERM, SIGINT, SIGHUP});
  termination.endsBySignal = true;

  std::string error;
  auto display = host::display::CreateSdlDisplay(&error);
  if (!display) {
    const char* name = std::getenv("DISPLAY");
    return Fail(source, std::string("no display to play it on (") + (name ? "DISPLAY " + Printable(name) : "DISPLAY not set") +
                            "; " + error + ")");
  }

  anigif::ucAniGIF::Register();
  host::forms::FormDesign design;
  design.name = "anigif";
  design.caption = "anigif - " + source;
  design.backColor = 0x202020;
  host::forms::ControlDesign control;
  control.kind = host::forms::ControlKind::User;
  control.userType = "ucAniGIF";
  control.name = kControlName;
  design.controls.push_back(control);
  host::forms::Form form(design, *display, loop);

  anigif::ucAniGIF* gif = nullptr;
  std::string loadError;
  // Stretched (2), the player covers the window. Otherwise it takes the largest centred
  // rectangle of the animation's proportions: an animation drawn through its canvas fills
  // the whole player whenever it is scaled, which would distort it in any other shape.
  auto layout = [&] {
    const double w = form.screenWidthTwips(), h = form.screenHeightTwips();
    host::forms::Control& player = *form.control(kControlName);
    if (gif->Stretch() == 2) {
      player.move(0, 0, int32_t(w), int32_t(h));
      return;
    }
    const double aw = std::max(gif->ActualWidth(), 1), ah = std::max(gif->ActualHeight(), 1);
    const double scale = std::min(w / aw, h / ah);
    player.move(int32_t((w - aw * scale) / 2), int32_t((h - ah * scale) / 2), int32_t(aw * scale), int32_t(ah * scale));
  };
  form.onLoad = [&] {
    gif = &host::forms::UserControlInstance<anigif::ucAniGIF>(form, kControlName);
    loadError = Load(*gif, loop, source);
    if (!loadError.empty()) {
      form.end(1);
      return;
    }
    layout();
  };
  form.onResize = layout;
  form.onKeyDown = [&](int& key, int) {
    switch (key) {
      case kSpace: gif->Action(gif->Action() == 1 ? 2 : 1); break;
      case kRight: gif->Action(3); break;
      case 'S':
        gif->Stretch((gif->Stretch() + 1) % 5);
        layout();
        std::printf("Stretch %d: %s\n", gif->Stretch(), StretchName(gif->Stretch()));
        break;
      case 'M':
        gif->Mirrored((gif->Mirrored() + 1) % 4);
        std::printf("Mirrored %d: %s\n", gif->Mirrored(), MirrorName(gif->Mirrored()));
        break;
      case kPlus: case kEquals: case kMinus: {
        const bool faster = key != kMinus;
        clock.setRate(std::clamp(clock.rate() * (faster ? 2.0 : 0.5), 0.125, 8.0));
        std::printf("speed %gx\n", clock.rate());
        break;
      }
      case 'Q': case kEscape: form.unload(); break;
      default: break;
    }
    std::fflush(stdout);
  };
  termination.onSignal = [&form](int) { form.unload(); };
  // A large GIF loading holds the loop for seconds; a signal is never kept waiting that long.
  termination.endIfNotTakenWithin(std::chrono::milliseconds(50));

  try {
    form.load();
  } catch (const host::Error& e) {
    return Fail(source, e.description());
  }
  if (!loadError.empty()) return Fail(source, loadError);
  if (form.ended()) return 0;
  // The loop waits for the next timer in the clock's milliseconds; the display waits
  // in real ones.
  loop.setEventPump(
      [&](int timeoutMs) {
        if (!display->pumpWatching(int(std::ceil(timeoutMs / clock.rate())), loop.watchedFds(),
                                   [&form](const host::display::InputEvent& e) { form.dispatch(e); }))
          loop.noteFdsIdle();
      },
      display->wakesOnFds());
  return loop.run();
}

}  // namespace anigif_tool
