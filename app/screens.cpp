/*
 * Keeps one Scene per display on a shared loop. Load installs a sink that routes input to the
 * scene of its display and follows displays as they come and go. Each add and remove puts back one
 * event pump and waker for all scenes through listen. A Scene builds its form and window, and when
 * user GIFs are set it gives the window UserGifs callbacks in place of the scene's animation.
 */
#include "app/screens.h"

#include <algorithm>
#include <random>

#include "app/scene.h"
#include "host/error.h"

namespace umbrex {

Scene::Scene(host::display::Display& display, host::loop::MessageLoop& loop, const SceneOptions& options, uint32_t seed)
    : form_(UmbrexSSDesign(), display, loop), window_(form_, *options.wallClock) {
  if (options.fitSmallWindows) window_.FitSmallWindows();
  if (!options.settings.userGifs()) return;
  gifs_ = std::make_unique<UserGifs>(form_, options.settings, options.say, seed);
  // The callbacks capture this, and gifs_ belongs to the same scene, so they last exactly as long
  // as the window.
  window_.UseOwnAnimation({[this] { gifs_->Place(); }, [this] { gifs_->Start(); }});
}

EveryScreen::~EveryScreen() {
  // Scenes go first, then the pump and waker, whose lambdas capture this.
  scenes_.clear();
  loop_.setEventPump(nullptr);
  loop_.setWaker(nullptr);
}

void EveryScreen::load() {
  sink_.input = [this](host::display::Display& display, const host::display::InputEvent& e) {
    for (auto& [d, scene] : scenes_)
      if (d == &display) {
        scene->form().dispatch(e);
        return;
      }
  };
  sink_.added = [this](host::display::Display& display) { add(display); };
  sink_.removed = [this](host::display::Display& display) { remove(display); };
  for (host::display::Display* d : screens_.displays()) add(*d);
  listen();
}

void EveryScreen::add(host::display::Display& display) {
  // A fresh seed per scene gives each monitor its own random order.
  auto scene = std::make_unique<Scene>(display, loop_, options_, std::random_device{}());
  Scene& s = *scene;
  // Stored before loading, so remove can find it and drop it if loading throws.
  scenes_.emplace_back(&display, std::move(scene));
  try {
    s.form().load();
  } catch (...) {
    // A monitor that goes while its window opens takes only its own scene along.
    options_.say(host::DescribeCurrentException());
    remove(display);
  }
  listen();
}

void EveryScreen::remove(host::display::Display& display) {
  // Removal matches by address, so the display pointer identifies its scene.
  std::erase_if(scenes_, [&](const auto& entry) { return entry.first == &display; });
  listen();
}

void EveryScreen::unload() {
  for (auto& [d, scene] : scenes_) scene->form().unload();
}

void EveryScreen::listen() {
  loop_.setEventPump(
      [this](int timeoutMs) {
        if (!screens_.pumpWatching(timeoutMs, loop_.watchedFds(), sink_)) loop_.noteFdsIdle();
      },
      screens_.wakesOnFds());
  loop_.setWaker([this] { screens_.wake(); });
}

}  // namespace umbrex
