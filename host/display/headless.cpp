/*
 * A window-less display for tests: presented pixels are copied into screen_ as 0x00RRGGBB, and
 * events from any thread wait in a mutex-guarded queue until pump() hands them on. pump() sleeps
 * on the condition variable until an event, a wake() or the timeout, or moves a virtual clock on
 * instead. frameBuffer() hands out memory the display owns, replaced at each call. resize() clears
 * the picture, marks handed-out memory stale and queues a Resize event, so a caller must call
 * frameBuffer() again before its drawing shows.
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "host/display/display.h"

namespace host::display {

HeadlessDisplay::HeadlessDisplay(int width, int height, int dpi, bool offersFrameBuffer)
    : width_(width), height_(height), dpi_(dpi), screen_(size_t(width) * size_t(height), 0),
      offersFrameBuffer_(offersFrameBuffer) {}

void HeadlessDisplay::resize(int width, int height) {
  width_ = width;
  height_ = height;
  // Once keepNoPicture() has run, screen_ stays empty at any size.
  if (keepsPicture_) screen_.assign(size_t(width) * size_t(height), 0);
  // The old block stays allocated until the next frameBuffer() call; present() ignores drawing
  // from it meanwhile.
  windowPixelsStale_ = true;
  InputEvent e;
  e.type = InputEvent::Type::Resize;
  e.width = width;
  e.height = height;
  inject(e);
}

void HeadlessDisplay::keepNoPicture() {
  keepsPicture_ = false;
  screen_.clear();
  screen_.shrink_to_fit();
}

void HeadlessDisplay::inject(const InputEvent& e) {
  std::lock_guard lock(queueMutex_);
  queue_.push_back(e);
  // notify_all ends a pump() waiting on another thread.
  queueChanged_.notify_all();
}

void HeadlessDisplay::wake() {
  std::lock_guard lock(queueMutex_);
  woken_ = true;
  queueChanged_.notify_all();
}

bool HeadlessDisplay::frameBuffer(FrameBuffer* out) {
  if (!offersFrameBuffer_) return false;
  // Each call frees the previous block and allocates a zeroed one; rows are packed, so the pitch
  // is width times 4.
  windowPixels_ = std::make_unique<uint32_t[]>(size_t(width_) * size_t(height_));
  windowPixelsStale_ = false;
  *out = {windowPixels_.get(), int64_t(width_) * 4, width_, height_};
  return true;
}

bool HeadlessDisplay::open(const std::string& title) {
  title_ = title;
  return true;
}

void HeadlessDisplay::present(const gdi::BitmapView& b, const std::vector<gdi::Rect>& areas) {
  ++presents_;
  if (!keepsPicture_) return;
  // The window shows nothing from memory it has replaced since.
  if (windowPixelsStale_ && b.bits == reinterpret_cast<uint8_t*>(windowPixels_.get())) return;
  for (const auto& r : areas) {
    const int l = std::max(0, r.left), t = std::max(0, r.top);
    // Clipped to the area, the window and the back buffer: a right edge of 500 on a 320-wide
    // window with a 400-wide buffer stops at 320.
    const int rr = std::min({r.right, width_, b.width}), bb = std::min({r.bottom, height_, b.height});
    for (int y = t; y < bb; ++y) {
      const auto* src = reinterpret_cast<const uint32_t*>(b.row(y));
      // The top byte is masked off, so pixel() reads 0x00RRGGBB whatever the buffer holds there.
      for (int x = l; x < rr; ++x) screen_[size_t(y) * size_t(width_) + size_t(x)] = src[x] & 0x00FFFFFF;
    }
  }
}

void HeadlessDisplay::pump(int timeoutMs, const std::function<void(const InputEvent&)>& sink) {
  std::vector<InputEvent> events;
  {
    std::unique_lock lock(queueMutex_);
    const auto ready = [this] { return woken_ || !queue_.empty(); };
    // A timeout of zero or less, or input already waiting, returns at once with whatever is
    // queued.
    if (timeoutMs > 0 && !ready()) {
      // The clock jumps by the whole timeout at once; an event injected later waits for the next
      // pump.
      if (virtualClock_) virtualClock_->set(virtualClock_->nowMs() + timeoutMs);
      else queueChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    }
    // Reset so that one wake() ends only one wait.
    woken_ = false;
    events.swap(queue_);
  }
  // Outside the lock: a handler may inject the next event itself.
  for (const auto& e : events) sink(e);
}

void HeadlessDisplay::messageBox(const std::string& text, const std::string& caption) {
  messages_.push_back(caption + ": " + text);
}

bool HeadlessDisplay::savePng(const std::string& path) const {
  return keepsPicture_ && WritePng(path, screen_.data(), width_, height_);
}

}  // namespace host::display
