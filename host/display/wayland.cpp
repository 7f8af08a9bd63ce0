// A Wayland session: one surface on the overlay layer of every output (layer shell),
// anchored to all its edges, taking the keyboard for itself, presented from shared-memory
// buffers at the output's own pixel size and paced by the compositor's frame callbacks.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/display/display.h"
#include "layer-shell-client.h"

namespace host::display {

namespace {

// Linux input event codes as the seat reports them.
constexpr uint32_t kButtonLeft = 0x110, kButtonRight = 0x111, kButtonMiddle = 0x112;

// The virtual key of an evdev key code, for the keys a form might look at; the scene
// ends on any key, so the rest are reported by their code.
int VirtualKey(uint32_t code) {
  // Letter key codes run along the keyboard's rows, so each row string is indexed by the offset
  // from that row's first code. For example, code 30 gives 'A' and code 38 gives 'L'; codes 2 to
  // 10 give '1' to '9', and code 11 gives '0'.
  static const char kRows[][11] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  if (code >= 2 && code <= 10) return int('1' + code - 2);
  if (code == 11) return '0';
  if (code >= 16 && code <= 25) return kRows[0][code - 16];
  if (code >= 30 && code <= 38) return kRows[1][code - 30];
  if (code >= 44 && code <= 50) return kRows[2][code - 44];
  // Left and right variants share one value: 42 and 54 both give 16, 29 and 97 both give 17, 56
  // and 100 both give 18.
  switch (code) {
    case 1: return 27;
    case 14: return 8;
    case 15: return 9;
    case 28: return 13;
    case 57: return 32;
    case 42: case 54: return 16;
    case 29: case 97: return 17;
    case 56: case 100: return 18;
    case 105: return 37;
    case 103: return 38;
    case 106: return 39;
    case 108: return 40;
    // Any other code is offset past 0xFF, so it cannot collide with the values above; code 59, for
    // example, gives 315.
    default: return int(0x100 + code);
  }
}

// Declared ahead so that OutputDisplay can hold a Session reference before Session is defined.
class Session;

// Adds areas to a list of those waiting to be shown. While an output shows nothing (its
// frame callbacks stop) the list would grow by every frame: past a few dozen areas it
// becomes the one rectangle that holds them all.
void AddAreas(std::vector<gdi::Rect>& to, const std::vector<gdi::Rect>& areas) {
  // With, say, 40 areas waiting and 10 more arriving, the 50 exceed this limit and collapse into
  // their bounding rectangle.
  constexpr size_t kMostAreas = 48;
  to.insert(to.end(), areas.begin(), areas.end());
  if (to.size() <= kMostAreas) return;
  // The union starts from a real rectangle rather than a zero one, so it is not stretched out to
  // the origin.
  gdi::Rect all = to.front();
  for (const gdi::Rect& r : to)
    all = {std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right), std::max(all.bottom, r.bottom)};
  to.assign(1, all);
}

// One wl_shm buffer: its memory, mapped, and whether the compositor still reads it.
struct Buffer {
  wl_buffer* buffer = nullptr;
  uint32_t* pixels = nullptr;
  size_t bytes = 0;
  int width = 0, height = 0;
  // Set when the buffer is committed and cleared by the compositor's release event through
  // kBufferListener; a busy buffer is never written.
  bool busy = false;
  // Areas presented since this buffer was last brought up to date.
  std::vector<gdi::Rect> stale;
  // Copying is forbidden because the buffer listener keeps this object's address, and reset()
  // unmaps and destroys what it holds.
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { reset(); }
  // Returns the buffer to empty with zero size, so freeBuffer sees it as the wrong size and builds
  // it again.
  void reset() {
    if (buffer) wl_buffer_destroy(buffer);
    if (pixels) munmap(pixels, bytes);
    buffer = nullptr;
    pixels = nullptr;
    bytes = 0;
    width = height = 0;
    busy = false;
    stale.clear();
  }
};

// One Display for each bound wl_output, drawn through a layer surface that the Session's listeners
// feed with size, scale and input.
class OutputDisplay : public Display {
 public:
  OutputDisplay(Session& session, wl_output* output, uint32_t name) : session_(session), output_(output), name_(name) {}
  ~OutputDisplay() override;

  // Until the first configure, the size falls back on the output's current mode in pixels; after
  // it, the surface's logical size is multiplied by the scale. A 1280x720 surface at scale 2 gives
  // 2560x1440.
  int widthPx() const override { return configured() ? surfaceWidth_ * scale_ : modeWidth_; }
  int heightPx() const override { return configured() ? surfaceHeight_ * scale_ : modeHeight_; }
  int dpi() const override { return 96; }
  bool open(const std::string& title) override;
  std::string openError() const override { return openError_; }
  void present(const gdi::BitmapView& backBuffer, const std::vector<gdi::Rect>& areas) override;
  // The same as pumpWatching with no descriptors to watch; the result is dropped.
  void pump(int timeoutMs, const std::function<void(const InputEvent&)>& sink) override {
    pumpWatching(timeoutMs, {}, sink);
  }
  bool pumpWatching(int timeoutMs, const std::vector<int>& fds,
                    const std::function<void(const InputEvent&)>& sink) override;
  bool wakesOnFds() const override { return true; }
  void wake() override;
  void messageBox(const std::string& text, const std::string& caption) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }

  // What the session tells it.
  void queue(const InputEvent& e) { events_.push_back(e); }
  // Swapping in an empty vector means each event is handed out exactly once.
  std::vector<InputEvent> takeEvents() { return std::exchange(events_, {}); }
  bool hasEvents() const { return !events_.empty(); }
  // The entry serial is kept because wl_pointer_set_cursor must quote it. The cursor state is
  // applied again on each entry, because the compositor's picture may have been shown meanwhile.
  void pointerEntered(wl_pointer* pointer, uint32_t serial) {
    pointer_ = pointer;
    enterSerial_ = serial;
    applyCursor(cursorCounter() >= 0);
  }
  int scale() const { return scale_; }
  uint32_t name() const { return name_; }
  wl_surface* surface() const { return surface_; }
  bool described() const { return described_; }

  // Each of these listeners receives this OutputDisplay as its data pointer.
  static const wl_output_listener kOutputListener;
  static const zwlr_layer_surface_v1_listener kLayerListener;
  static const wl_callback_listener kFrameListener;

 protected:
  // A pointer over the surface shows no picture while hidden: the compositor leaves it
  // to the client, which sets none.
  void applyCursor(bool visible) override {
    if (!pointer_ || visible) return;
    wl_pointer_set_cursor(pointer_, enterSerial_, nullptr, 0, 0);
  }

 private:
  // True once onConfigure has stored a nonzero size.
  bool configured() const { return surfaceWidth_ > 0 && surfaceHeight_ > 0; }
  Buffer* freeBuffer();
  bool makeBuffer(Buffer& b);
  void commit();
  void onConfigure(uint32_t serial, uint32_t width, uint32_t height);

  Session& session_;
  wl_output* output_;
  uint32_t name_;
  // pendingScale_ holds the scale event's factor until the output's done event applies it to
  // scale_.
  int modeWidth_ = 0, modeHeight_ = 0, scale_ = 1, pendingScale_ = 1;
  // Set by the output's first done event; displays() lists only outputs for which this is true.
  bool described_ = false;
  wl_surface* surface_ = nullptr;
  zwlr_layer_surface_v1* layer_ = nullptr;
  wl_callback* frame_ = nullptr;  // the compositor has not yet shown the last commit
  int surfaceWidth_ = 0, surfaceHeight_ = 0;
  // Set by the layer surface's closed event; open() then fails and present() stops drawing.
  bool closed_ = false;
  // Two buffers, so that one can be filled while the compositor still reads the other.
  Buffer buffers_[2];
  // What waits to be shown: the form's back buffer and the areas of it that changed.
  gdi::BitmapView pendingView_{};
  // Kept in buffer pixels, already clipped by present().
  std::vector<gdi::Rect> pendingAreas_;
  std::vector<InputEvent> events_;
  wl_pointer* pointer_ = nullptr;
  uint32_t enterSerial_ = 0;
  std::string openError_;
};

// Owns the connection, its globals, the seat, and every output's display. It routes input to the
// display whose surface it concerns and tells a sink about displays that come and go.
class Session : public Screens {
 public:
  // Outputs go first, so that each one destroys its surface and buffers while the connection is
  // still open; the disconnect comes last.
  ~Session() override {
    outputs_.clear();
    if (pointer_) wl_pointer_destroy(pointer_);
    if (keyboard_) wl_keyboard_destroy(keyboard_);
    if (seat_) wl_seat_destroy(seat_);
    if (layerShell_) zwlr_layer_shell_v1_destroy(layerShell_);
    if (shm_) wl_shm_destroy(shm_);
    if (compositor_) wl_compositor_destroy(compositor_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) wl_display_disconnect(display_);
    if (wakeFd_ >= 0) close(wakeFd_);
  }

  // An unset or empty WAYLAND_DISPLAY is refused before connecting, so libwayland does not fall
  // back to its default socket name.
  bool connect(std::string* error) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name) {
      *error = "WAYLAND_DISPLAY not set";
      return false;
    }
    display_ = wl_display_connect(nullptr);
    if (!display_) {
      *error = std::string("cannot reach the compositor at WAYLAND_DISPLAY \"") + name + "\": " + std::strerror(errno);
      return false;
    }
    // The wake descriptor is non-blocking, so draining it in dispatch() never stalls.
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    // The globals, then what each bound output and the seat say of themselves.
    if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
      *error = "the compositor closed the connection";
      return false;
    }
    if (!compositor_ || !shm_) {
      *error = "the compositor offers no shared-memory surfaces";
      return false;
    }
    if (!layerShell_) {
      *error = "the compositor offers no layer shell (zwlr_layer_shell_v1)";
      return false;
    }
    announced_ = outputs_.size();  // those known at the start need no announcing
    return true;
  }

  // Outputs that have not yet sent done, and so have no known mode or scale, are left out.
  std::vector<Display*> displays() override {
    std::vector<Display*> all;
    for (auto& o : outputs_)
      if (o->described()) all.push_back(o.get());
    return all;
  }

  // Reads and dispatches what the compositor sent, waiting up to timeoutMs for it, for
  // a wake or for one of `fds`. False when none of `fds` is readable.
  bool dispatch(int timeoutMs, const std::vector<int>& fds) {
    // Once the connection is lost, dispatch returns at once without waiting; the Close events that
    // noteLost queued are handed out by the pump.
    if (!lost_.empty()) return true;
    // prepare_read fails while events are already queued; those are dispatched first, as
    // libwayland's read sequence requires.
    while (wl_display_prepare_read(display_) != 0)
      if (wl_display_dispatch_pending(display_) < 0) return noteLost();
    // A full socket (EAGAIN) is not a loss; what remains is sent at the flush at the end.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display_);
      return noteLost();
    }
    // Slot 0 is the connection, slot 1 the wake descriptor, and slot 2 onward the caller's
    // descriptors; the checks below rely on this order.
    std::vector<pollfd> polled{{wl_display_get_fd(display_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (int fd : fds) polled.push_back({fd, POLLIN, 0});
    // Anything already queued for a display is handed on at once.
    bool queued = false;
    for (auto& o : outputs_) queued = queued || o->hasEvents();
    // A timeout of 0 when any display has events waiting, so they are delivered without delay. A
    // negative timeout is clamped to 0, so poll never blocks without limit.
    const int ready = poll(polled.data(), polled.size(), queued ? 0 : std::max(timeoutMs, 0));
    // Each prepare_read must be matched by exactly one read_events or cancel_read; events are read
    // only when the connection's descriptor is ready.
    if (ready > 0 && (polled[0].revents & (POLLIN | POLLERR | POLLHUP))) {
      if (wl_display_read_events(display_) < 0) return noteLost();
    } else {
      wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0) return noteLost();
    // A single read resets the eventfd counter, so later wakes make the next poll return.
    if (polled[1].revents & POLLIN) {
      uint64_t count;
      [[maybe_unused]] const ssize_t n = read(wakeFd_, &count, sizeof count);
    }
    bool fdReady = false;
    // A hang-up or error counts as ready, so the caller notices a closed descriptor.
    for (size_t i = 2; i < polled.size(); ++i) fdReady = fdReady || (polled[i].revents & (POLLIN | POLLHUP | POLLERR));
    wl_display_flush(display_);
    // With no descriptors to watch there is nothing to be unready, so true is returned.
    return fdReady || fds.empty();
  }

  // Removals are reported first, then new displays, then input, each in order.
  bool pumpWatching(int timeoutMs, const std::vector<int>& fds, const Sink& sink) override {
    const bool fdReady = dispatch(timeoutMs, fds);
    // Removed displays are destroyed when this exchanged vector goes away, after sink.removed has
    // seen them.
    for (auto& gone : std::exchange(removed_, {})) {
      if (sink.removed) sink.removed(*gone);
    }
    // announced_ only moves forward, so each output is handed to added once.
    for (; announced_ < outputs_.size(); ++announced_)
      if (sink.added) sink.added(*outputs_[announced_]);
    // A handler may add or remove displays; it sees its own events before that.
    for (size_t i = 0; i < outputs_.size(); ++i)
      for (const InputEvent& e : outputs_[i]->takeEvents())
        if (sink.input) sink.input(*outputs_[i], e);
    return fdReady;
  }

  // Makes the wake descriptor readable, which ends a poll in dispatch.
  void wake() override {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wakeFd_, &one, sizeof one);
  }
  std::string lost() const override { return lost_; }

  wl_compositor* compositor() const { return compositor_; }
  wl_shm* shm() const { return shm_; }
  zwlr_layer_shell_v1* layerShell() const { return layerShell_; }
  wl_display* display() const { return display_; }
  bool gone() const { return !lost_.empty(); }

 private:
  // Returns true so that dispatch and the pump report readiness and callers come round to read the
  // Close events.
  bool noteLost() {
    const int code = wl_display_get_error(display_);
    lost_ = code == EPROTO ? "the compositor refused a request"
            : code         ? std::string("the compositor went away (") + std::strerror(code) + ")"
                           : "the compositor closed the connection";
    // Every surface goes with it: each form hears that its window closed.
    for (auto& o : outputs_) {
      InputEvent closed;
      closed.type = InputEvent::Type::Close;
      o->queue(closed);
    }
    return true;
  }

  // Returns null for a null surface or one belonging to no output here.
  OutputDisplay* outputOf(wl_surface* surface) {
    for (auto& o : outputs_)
      if (o->surface() == surface) return o.get();
    return nullptr;
  }
  // When no surface has keyboard focus, keys go to the first output.
  OutputDisplay* keyboardTarget() {
    if (OutputDisplay* o = outputOf(keyboardFocus_)) return o;
    return outputs_.empty() ? nullptr : outputs_.front().get();
  }

  // Each version is capped at what the listeners below provide; only the first seat is bound.
  void global(wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    const std::string which = interface;
    if (which == wl_compositor_interface.name) {
      // Version 4 is the one that offers wl_surface_damage_buffer, which commit() uses.
      compositor_ = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, std::min(version, 4u)));
    } else if (which == wl_shm_interface.name) {
      shm_ = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (which == zwlr_layer_shell_v1_interface.name) {
      layerShell_ = static_cast<zwlr_layer_shell_v1*>(
          wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min(version, 3u)));
    } else if (which == wl_seat_interface.name && !seat_) {
      seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
      wl_seat_add_listener(seat_, &kSeatListener, this);
    } else if (which == wl_output_interface.name) {
      auto* output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
      outputs_.push_back(std::make_unique<OutputDisplay>(*this, output, name));
      wl_output_add_listener(output, &OutputDisplay::kOutputListener, outputs_.back().get());
    }
  }
  // Names that belong to no output are ignored. For an announced output, for example at index 1
  // with announced_ at 3, announced_ drops to 2 and the prefix [0, 2) stays announced. The output
  // is kept in removed_ until the sink has heard of it.
  void globalRemove(uint32_t name) {
    const auto at = std::find_if(outputs_.begin(), outputs_.end(), [&](const auto& o) { return o->name() == name; });
    if (at == outputs_.end()) return;
    if (size_t(at - outputs_.begin()) < announced_) --announced_;
    else {
      outputs_.erase(at);  // never announced: nobody holds it
      return;
    }
    removed_.push_back(std::move(*at));
    outputs_.erase(at);
  }

  // Creates or drops the pointer and keyboard as the seat gains or loses them.
  void capabilities(uint32_t caps) {
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !pointer_) {
      pointer_ = wl_seat_get_pointer(seat_);
      wl_pointer_add_listener(pointer_, &kPointerListener, this);
    } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && pointer_) {
      wl_pointer_destroy(pointer_);
      pointer_ = nullptr;
    }
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard_) {
      keyboard_ = wl_seat_get_keyboard(seat_);
      wl_keyboard_add_listener(keyboard_, &kKeyboardListener, this);
    } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && keyboard_) {
      wl_keyboard_destroy(keyboard_);
      keyboard_ = nullptr;
    }
  }

  // Positions arrive in surface units and are scaled to buffer pixels; x = 100.5 at scale 2
  // becomes 201. Events are dropped while the pointer is over no surface of ours.
  void pointerEvent(InputEvent::Type type, int button) {
    OutputDisplay* o = outputOf(pointerSurface_);
    if (!o) return;
    InputEvent e;
    e.type = type;
    e.x = int(pointerX_ * o->scale());
    e.y = int(pointerY_ * o->scale());
    e.button = button;
    e.shift = modifiers_;
    o->queue(e);
  }

  static const wl_registry_listener kRegistryListener;
  static const wl_seat_listener kSeatListener;
  static const wl_pointer_listener kPointerListener;
  static const wl_keyboard_listener kKeyboardListener;

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  zwlr_layer_shell_v1* layerShell_ = nullptr;
  wl_seat* seat_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  wl_keyboard* keyboard_ = nullptr;
  int wakeFd_ = -1;
  std::vector<std::unique_ptr<OutputDisplay>> outputs_;
  size_t announced_ = 0;  // outputs_[0, announced_) have been handed to a sink's `added`
  std::vector<std::unique_ptr<OutputDisplay>> removed_;
  wl_surface* pointerSurface_ = nullptr;
  wl_surface* keyboardFocus_ = nullptr;
  // Starts at -1, so the first motion always counts as a change.
  double pointerX_ = -1, pointerY_ = -1;
  // Bit 1 is shift, bit 2 control and bit 4 alt, as set by the modifiers handler.
  int modifiers_ = 0;
  std::string lost_;

  friend class OutputDisplay;
};

const wl_registry_listener Session::kRegistryListener = {
    [](void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
      static_cast<Session*>(data)->global(registry, name, interface, version);
    },
    [](void* data, wl_registry*, uint32_t name) { static_cast<Session*>(data)->globalRemove(name); },
};

const wl_seat_listener Session::kSeatListener = {
    [](void* data, wl_seat*, uint32_t caps) { static_cast<Session*>(data)->capabilities(caps); },
    [](void*, wl_seat*, const char*) {},
};

// The entries must follow the protocol's event order.
const wl_pointer_listener Session::kPointerListener = {
    // enter
    [](void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
      auto* s = static_cast<Session*>(data);
      s->pointerSurface_ = surface;
      s->pointerX_ = wl_fixed_to_double(x);
      s->pointerY_ = wl_fixed_to_double(y);
      if (OutputDisplay* o = s->outputOf(surface)) o->pointerEntered(pointer, serial);
    },
    // leave
    [](void* data, wl_pointer*, uint32_t, wl_surface*) { static_cast<Session*>(data)->pointerSurface_ = nullptr; },
    // motion: only a change of place is a movement
    [](void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
      auto* s = static_cast<Session*>(data);
      const double nx = wl_fixed_to_double(x), ny = wl_fixed_to_double(y);
      // Motion to the same place queues nothing.
      if (nx == s->pointerX_ && ny == s->pointerY_) return;
      s->pointerX_ = nx;
      s->pointerY_ = ny;
      s->pointerEvent(InputEvent::Type::MouseMove, 0);
    },
    // button
    [](void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
      // Left gives 1, right gives 2, middle gives 4, and any other button gives 0.
      const int which = button == kButtonLeft ? 1 : button == kButtonRight ? 2 : button == kButtonMiddle ? 4 : 0;
      static_cast<Session*>(data)->pointerEvent(
          state == WL_POINTER_BUTTON_STATE_PRESSED ? InputEvent::Type::MouseDown : InputEvent::Type::MouseUp, which);
    },
    [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},  // axis
    [](void*, wl_pointer*) {},                                  // frame
    [](void*, wl_pointer*, uint32_t) {},                        // axis_source
    [](void*, wl_pointer*, uint32_t, uint32_t) {},              // axis_stop
    [](void*, wl_pointer*, uint32_t, int32_t) {},               // axis_discrete
    nullptr,                                                    // axis_value120 (a later version)
};

const wl_keyboard_listener Session::kKeyboardListener = {
    // keymap: keys are told apart by their codes alone
    [](void*, wl_keyboard*, uint32_t, int32_t fd, uint32_t) { close(fd); },
    // enter
    [](void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
      static_cast<Session*>(data)->keyboardFocus_ = surface;
    },
    // leave
    [](void* data, wl_keyboard*, uint32_t, wl_surface*) { static_cast<Session*>(data)->keyboardFocus_ = nullptr; },
    // key
    [](void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
      auto* s = static_cast<Session*>(data);
      OutputDisplay* o = s->keyboardTarget();
      if (!o || state != WL_KEYBOARD_KEY_STATE_PRESSED) return;
      InputEvent e;
      e.type = InputEvent::Type::KeyDown;
      e.keyCode = VirtualKey(key);
      e.shift = s->modifiers_;
      o->queue(e);
    },
    // modifiers: shift, control and alt as the usual keymaps lay them out
    [](void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t, uint32_t, uint32_t) {
      // Mask bits 1, 4 and 8 become 1, 2 and 4; a depressed mask of 5 (shift and control) gives 3.
      static_cast<Session*>(data)->modifiers_ = ((depressed & 1) ? 1 : 0) | ((depressed & 4) ? 2 : 0) | ((depressed & 8) ? 4 : 0);
    },
    [](void*, wl_keyboard*, int32_t, int32_t) {},  // repeat_info
};

// Geometry is ignored, and only the current mode is kept.
const wl_output_listener OutputDisplay::kOutputListener = {
    [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {},
    [](void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
      auto* o = static_cast<OutputDisplay*>(data);
      if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
      o->modeWidth_ = width;
      o->modeHeight_ = height;
    },
    [](void* data, wl_output*) {
      auto* o = static_cast<OutputDisplay*>(data);
      o->described_ = true;
      // The buffer scale and a Resize event are sent only once a layer surface exists; before
      // that, open() sets the surface's buffer scale from scale_. Clearing pendingView_ stops
      // commits at the old size until the form presents again.
      if (o->pendingScale_ != o->scale_ && o->layer_) {
        // Pixels stay pixels: the buffers follow the new scale at the next configure.
        o->scale_ = o->pendingScale_;
        wl_surface_set_buffer_scale(o->surface_, o->scale_);
        InputEvent resized;
        resized.type = InputEvent::Type::Resize;
        resized.width = o->widthPx();
        resized.height = o->heightPx();
        o->pendingView_ = {};
        o->queue(resized);
      }
      o->scale_ = o->pendingScale_;
    },
    [](void* data, wl_output*, int32_t factor) { static_cast<OutputDisplay*>(data)->pendingScale_ = std::max(factor, 1); },
    nullptr,  // name, description: a later version
    nullptr,
};

const zwlr_layer_surface_v1_listener OutputDisplay::kLayerListener = {
    [](void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t width, uint32_t height) {
      static_cast<OutputDisplay*>(data)->onConfigure(serial, width, height);
    },
    [](void* data, zwlr_layer_surface_v1*) {
      // The compositor took the surface away (its output is going): the form closes.
      auto* o = static_cast<OutputDisplay*>(data);
      o->closed_ = true;
    },
};

// Whatever built up while the last frame was in flight is committed now.
const wl_callback_listener OutputDisplay::kFrameListener = {
    [](void* data, wl_callback* callback, uint32_t) {
      auto* o = static_cast<OutputDisplay*>(data);
      wl_callback_destroy(callback);
      o->frame_ = nullptr;
      if (!o->pendingAreas_.empty()) o->commit();
    },
};

// The data pointer is the Buffer whose wl_buffer the compositor has released.
const wl_buffer_listener kBufferListener = {
    [](void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; },
};

// The frame callback and buffers go first, then the layer surface before the surface it gives a
// role to. The output is released where its version allows, and otherwise only its proxy is
// destroyed.
OutputDisplay::~OutputDisplay() {
  if (frame_) wl_callback_destroy(frame_);
  for (Buffer& b : buffers_) b.reset();
  if (layer_) zwlr_layer_surface_v1_destroy(layer_);
  if (surface_) wl_surface_destroy(surface_);
  if (output_) {
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(output_)) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
      wl_output_release(output_);
    else
      wl_output_destroy(output_);
  }
}

// Builds an overlay layer surface on this output, anchored to all edges. An exclusive zone of -1
// keeps it from being moved for others' zones. The first commit carries no buffer, so the
// compositor answers with a configure.
bool OutputDisplay::open([[maybe_unused]] const std::string& title) {
  if (session_.gone()) {
    openError_ = session_.lost();
    return false;
  }
  surface_ = wl_compositor_create_surface(session_.compositor());
  layer_ = zwlr_layer_shell_v1_get_layer_surface(session_.layerShell(), surface_, output_,
                                                 ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "umbrex");
  zwlr_layer_surface_v1_add_listener(layer_, &kLayerListener, this);
  zwlr_layer_surface_v1_set_anchor(layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                               ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
  zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
  wl_surface_set_buffer_scale(surface_, scale_);
  wl_surface_commit(surface_);
  // The first configure gives the surface its size; nothing may be attached before it.
  while (!configured() && !closed_) {
    if (wl_display_roundtrip(session_.display()) < 0) {
      openError_ = "the compositor closed the connection";
      return false;
    }
  }
  if (closed_) {
    openError_ = "the compositor closed the surface at once";
    return false;
  }
  return true;
}

void OutputDisplay::onConfigure(uint32_t serial, uint32_t width, uint32_t height) {
  zwlr_layer_surface_v1_ack_configure(layer_, serial);
  // Anchored to every edge, the surface is the output's size; zero means "choose",
  // which the output's own mode answers.
  const int w = width ? int(width) : std::max(modeWidth_ / scale_, 1);
  const int h = height ? int(height) : std::max(modeHeight_ / scale_, 1);
  // An unchanged size sends nothing. The first configure sends no Resize, since nothing has been
  // drawn yet.
  if (w == surfaceWidth_ && h == surfaceHeight_) return;
  const bool first = !configured();
  surfaceWidth_ = w;
  surfaceHeight_ = h;
  if (first) return;
  pendingView_ = {};
  InputEvent resized;
  resized.type = InputEvent::Type::Resize;
  resized.width = widthPx();
  resized.height = heightPx();
  queue(resized);
}

// The buffer is sized in buffer pixels at 4 bytes each as XRGB8888; 1920x1080 gives a stride of
// 7680 and 8,294,400 bytes. On any failure b stays reset at width 0, so freeBuffer returns null.
bool OutputDisplay::makeBuffer(Buffer& b) {
  const int width = widthPx(), height = heightPx();
  b.reset();
  const size_t stride = size_t(width) * 4, bytes = stride * size_t(height);
  const int fd = memfd_create("umbrex-frame", MFD_CLOEXEC);
  if (fd < 0) return false;
  if (ftruncate(fd, off_t(bytes)) != 0) {
    close(fd);
    return false;
  }
  void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) {
    close(fd);
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(session_.shm(), fd, int32_t(bytes));
  b.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, int32_t(stride), WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps its own hold on the memory, and the mapping keeps the pages, so the pool and
  // descriptor can go at once.
  wl_shm_pool_destroy(pool);
  close(fd);
  b.pixels = static_cast<uint32_t*>(pixels);
  b.bytes = bytes;
  b.width = width;
  b.height = height;
  // A new buffer holds nothing yet: all of it is brought up to date before it is shown.
  b.stale = {{0, 0, width, height}};
  // The listener holds &b, which is why Buffer cannot be copied.
  wl_buffer_add_listener(b.buffer, &kBufferListener, &b);
  return true;
}

// A buffer the compositor is not reading, at the present size; one of the wrong size is
// made again.
Buffer* OutputDisplay::freeBuffer() {
  // The first buffer not being read is taken. When both are busy, null is returned and the pending
  // areas wait.
  for (Buffer& b : buffers_) {
    if (b.busy) continue;
    if ((b.width != widthPx() || b.height != heightPx()) && !makeBuffer(b)) return nullptr;
    return &b;
  }
  return nullptr;
}

// Drawing is ignored without a surface or pixels, or at any depth other than 32 bits. Areas are
// clipped to both the back buffer and the surface; on a 1920-wide output, {-5, 0, 3000, 10}
// becomes {0, 0, 1920, 10}, and empty results are dropped.
void OutputDisplay::present(const gdi::BitmapView& b, const std::vector<gdi::Rect>& areas) {
  if (!surface_ || closed_ || session_.gone() || !b.bits || b.bitCount != 32) return;
  pendingView_ = b;
  std::vector<gdi::Rect> clipped;
  for (const auto& r : areas) {
    const gdi::Rect c{std::max(0, r.left), std::max(0, r.top), std::min({r.right, b.width, widthPx()}),
                      std::min({r.bottom, b.height, heightPx()})};
    if (c.left < c.right && c.top < c.bottom) clipped.push_back(c);
  }
  AddAreas(pendingAreas_, clipped);
  // While the compositor has not shown the last frame (or shows this output not at all)
  // the areas add up, and the frame callback commits them.
  if (!frame_) commit();
}

void OutputDisplay::commit() {
  // Without a free buffer, or while a resize has cleared pendingView_, the areas keep waiting.
  Buffer* target = freeBuffer();
  if (!target || !pendingView_.bits) return;
  const gdi::BitmapView& b = pendingView_;
  // The other buffer is marked stale in these areas too, so it catches up when it is next chosen.
  // The target copies everything it has missed.
  for (Buffer& other : buffers_)
    if (&other != target) AddAreas(other.stale, pendingAreas_);
  AddAreas(target->stale, pendingAreas_);
  for (const gdi::Rect& r : target->stale) {
    const int l = std::max(0, r.left), t = std::max(0, r.top);
    const int rr = std::min({r.right, b.width, target->width}), bb = std::min({r.bottom, b.height, target->height});
    // Rows are copied one at a time, 4 bytes per pixel, from the back buffer's row(y).
    for (int y = t; y < bb; ++y)
      std::memcpy(target->pixels + size_t(y) * size_t(target->width) + size_t(l), b.row(y) + size_t(l) * 4,
                  size_t(std::max(rr - l, 0)) * 4);
  }
  target->stale.clear();
  wl_surface_attach(surface_, target->buffer, 0, 0);
  // Only the newly changed areas are damaged; the compositor already holds the rest from the last
  // frame.
  for (const gdi::Rect& r : pendingAreas_) wl_surface_damage_buffer(surface_, r.left, r.top, r.right - r.left, r.bottom - r.top);
  pendingAreas_.clear();
  // The frame is requested before the commit, so its callback belongs to this commit.
  frame_ = wl_surface_frame(surface_);
  wl_callback_add_listener(frame_, &kFrameListener, this);
  wl_surface_commit(surface_);
  target->busy = true;
  // The flush sends the commit now rather than at the next dispatch.
  wl_display_flush(session_.display());
}

// Only this display's events reach the sink; other outputs' events stay queued, and while any are
// queued the poll does not wait.
bool OutputDisplay::pumpWatching(int timeoutMs, const std::vector<int>& fds,
                                 const std::function<void(const InputEvent&)>& sink) {
  const bool ready = session_.dispatch(timeoutMs, fds);
  for (const InputEvent& e : takeEvents()) sink(e);
  return ready;
}

void OutputDisplay::wake() { session_.wake(); }

}  // namespace

// Null is returned on failure, with the reason stored when error is given; the half-built session
// is freed by its unique_ptr.
std::unique_ptr<Screens> CreateWaylandScreens(std::string* error) {
  auto session = std::make_unique<Session>();
  std::string reason;
  if (!session->connect(&reason)) {
    if (error) *error = reason;
    return nullptr;
  }
  return session;
}

}  // namespace host::display
