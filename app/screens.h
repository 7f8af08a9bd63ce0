// The saver on every monitor: one scene (its form, its window, the user's GIFs) per
// display, made as a monitor comes and let go of as it goes, all on one loop. An end on
// any of them (a key, a click, the sixth movement, a close) ends the program.
//
// Platform-neutral: it sees monitors only through host::display::Screens, so that every
// platform's main() can cover all its monitors the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/UmbrexSS.h"
#include "app/options.h"
#include "app/user_gifs.h"
#include "host/display/display.h"
#include "host/forms/forms.h"
#include "host/loop/loop.h"

namespace umbrex {

struct SceneOptions {
  Settings settings;
  // Says a problem of the user's GIFs (one line, without the program's name).
  std::function<void(const std::string&)> say;
  const host::loop::WallClock* wallClock = nullptr;
  // A screen-saver daemon's window: a small one (a preview) shows the whole scene scaled.
  bool fitSmallWindows = false;
};

// The scene on one display.
class Scene {
 public:
  Scene(host::display::Display& display, host::loop::MessageLoop& loop, const SceneOptions& options, uint32_t seed);
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  host::forms::Form& form() { return form_; }

 private:
  host::forms::Form form_;
  UmbrexSS window_;
  std::unique_ptr<UserGifs> gifs_;
};

class EveryScreen {
 public:
  EveryScreen(host::display::Screens& screens, host::loop::MessageLoop& loop, SceneOptions options)
      : screens_(screens), loop_(loop), options_(std::move(options)) {}
  ~EveryScreen();
  // Opens a scene on every monitor known now, and from then on on each that comes.
  void load();
  // Every scene's unload handler runs (the pointer shown again); the loop ends.
  void unload();
  size_t count() const { return scenes_.size(); }

 private:
  void add(host::display::Display& display);
  void remove(host::display::Display& display);
  // Each form takes the loop's event pump for its own display as it loads, and lets go
  // of the loop's waker as it goes: one pump for all of them is put back after either.
  void listen();

  host::display::Screens& screens_;
  host::loop::MessageLoop& loop_;
  SceneOptions options_;
  std::vector<std::pair<host::display::Display*, std::unique_ptr<Scene>>> scenes_;
  host::display::Screens::Sink sink_;
};

}  // namespace umbrex
