// The frame store: an animation whose decoded frames would pass the strip budget keeps a
// few of them in slots of the strip and decodes the others when they are shown, the
// next one ahead of the clock on a thread of its own.
#include "anigif/decode/frame_store.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "anigif/core/state.h"
#include "anigif/render/compositor.h"

namespace anigif {

using namespace host::gdi;

// ---- Decode ahead ----

DecodeAhead::DecodeAhead(std::shared_ptr<const std::vector<uint8_t>> stream)
    : stream_(std::move(stream)), thread_([this] { Run(); }) {}

DecodeAhead::~DecodeAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    wanted_.reset();
  }
  changed_.notify_all();
  thread_.join();
}

void DecodeAhead::Request(const ImageSpan& span) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (working_ == span.start || (done_ && done_->spanStart == span.start) ||
        (wanted_ && wanted_->start == span.start))
      return;
    wanted_ = span;
  }
  changed_.notify_all();
}

std::optional<DecodedFrame> DecodeAhead::Collect(int32_t spanStart) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (wanted_ && wanted_->start == spanStart) {
    wanted_.reset();  // not started: the caller decodes it in place instead
    return std::nullopt;
  }
  changed_.wait(lock, [&] { return working_ != spanStart; });
  if (!done_ || done_->spanStart != spanStart) return std::nullopt;
  std::optional<DecodedFrame> out = std::move(done_);
  done_.reset();
  return out;
}

void DecodeAhead::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || wanted_; });
    if (stop_) return;
    const ImageSpan span = *wanted_;
    wanted_.reset();
    done_.reset();
    working_ = span.start;
    lock.unlock();
    DecodedFrame frame;
    frame.spanStart = span.start;
    try {
      const int32_t width = DeclaredSize(*stream_, span, 5), height = DeclaredSize(*stream_, span, 7);
      frame.indices.assign(size_t(width) * size_t(height), 0);
      frame.rows = DecodeImageIndices(*stream_, span, {frame.indices.data(), width});
    } catch (const std::bad_alloc&) {
      frame.indices.clear();
      frame.rows = -1;  // not known: the loop thread decodes it itself
    }
    lock.lock();
    working_ = 0;
    if (frame.rows >= 0) done_ = std::move(frame);
    changed_.notify_all();
  }
}

// ---- Slots ----

int32_t FrameStore::Victim() const {
  int32_t best = 0;
  for (int32_t s = 0; s < int32_t(frameIn.size()); ++s) {
    if (frameIn[size_t(s)] == 0) return s;
    if (lastUse[size_t(s)] < lastUse[size_t(best)]) best = s;
  }
  return best;
}

void FrameStore::Evict(int32_t slot) {
  if (const int32_t i = frameIn[size_t(slot)]) slotOf[size_t(i) - 1] = 0;
  frameIn[size_t(slot)] = 0;
}

void FrameStore::Forget(int32_t i) {
  if (const int32_t slot = slotOf[size_t(i) - 1]) frameIn[size_t(slot) - 1] = 0;
  for (int32_t& f : frameIn)
    if (f > i) --f;
  const auto at = [&](auto& v) { v.erase(v.begin() + (i - 1)); };
  at(spans);
  at(slotOf);
  at(mirror);
  at(undecodable);
}

// ---- The control's side ----

bool ucAniGIF::State::CreateFrameStore(int32_t frameWidth, int32_t frameHeight) {
  const int64_t slotBytes = int64_t((frameWidth + 3) & ~3) * frameHeight;
  // Two slots let the frame on show stay while the next one arrives; more than four only
  // help an animation that could nearly be decoded whole, and frames shown in order never
  // come back before every other frame has passed.
  const int64_t slots = std::clamp<int64_t>(frameStripBudget / std::max<int64_t>(slotBytes, 1), 2, 4);
  if (int64_t(frameWidth) * slots > INT32_MAX) return false;
  BitmapInfoHeader h;
  h.biWidth = int32_t(frameWidth * slots);
  h.biHeight = frameHeight;
  h.biBitCount = 8;
  h.biClrUsed = 256;
  HDC screen = GetDC(nullptr);
  frameStrip.hdc = CreateCompatibleDC(screen);
  if (frameStrip.hdc) {
    void* bits = nullptr;
    frameStrip.hBitmap = CreateDIBSection(screen, h, nullptr, 0, &bits);
    frameStrip.bits = static_cast<uint8_t*>(bits);
    if (!frameStrip.hBitmap) {
      DeleteDC(frameStrip.hdc);
      frameStrip.hdc = nullptr;
    }
  }
  ReleaseDC(nullptr, screen);
  if (!frameStrip.hdc) return false;
  frameStrip.hOldBitmap = SelectObject(frameStrip.hdc, frameStrip.hBitmap);
  auto store = std::make_unique<FrameStore>();
  const int32_t n = StoredFrames();
  // The stream moves into the store, which the decode-ahead thread shares.
  store->stream = std::make_shared<const std::vector<uint8_t>>(std::move(gifBytes.raw()));
  gifBytes.erase();
  store->spans.assign(imageSpans.data(), imageSpans.data() + n);
  store->slotOf.assign(size_t(n), 0);
  store->mirror.assign(size_t(n), 0);
  store->undecodable.assign(size_t(n), 0);
  store->frameIn.assign(size_t(slots), 0);
  store->lastUse.assign(size_t(slots), 0);
  store->slotWidth = frameWidth;
  store->stripHeight = frameHeight;
  store_ = std::move(store);
  return true;
}

bool ucAniGIF::State::EnsureDecoded(int32_t i) {
  if (!store_) return true;
  FrameStore& s = *store_;
  if (i < 1 || i > s.frameCount()) return false;
  GifFrame& f = frames(i);
  if (f.width <= 0 || f.height <= 0) return true;  // nothing to decode or draw
  if (s.undecodable[size_t(i) - 1]) return false;
  if (const int32_t slot = s.slotOf[size_t(i) - 1]) {
    s.lastUse[size_t(slot) - 1] = ++s.clock;
    return true;
  }
  const int32_t slot = s.Victim();
  s.Evict(slot);
  const std::ptrdiff_t stride = DibRowBytes(8, int32_t(s.frameIn.size()) * s.slotWidth);
  const int32_t x = slot * s.slotWidth;
  const IndexDestination top{frameStrip.bits + std::ptrdiff_t(s.stripHeight - 1) * stride + x, -stride};
  const ImageSpan& span = s.spans[size_t(i) - 1];
  int32_t rows = 0;
  if (auto ready = s.ahead ? s.ahead->Collect(span.start) : std::nullopt) {
    rows = ready->rows;
    for (int32_t r = 0; r < rows; ++r)
      std::memcpy(top.top + r * top.stride, ready->indices.data() + size_t(r) * size_t(f.width), size_t(f.width));
  } else {
    rows = DecodeImageIndices(*s.stream, span, top);
  }
  if (rows <= 0) {
    s.undecodable[size_t(i) - 1] = 1;
    return false;
  }
  // Only the rows decoded before a fault are the frame's, as when every frame is decoded.
  // A record flipped top to bottom already lies against the far edge: it keeps its
  // bottom there, as if it had been flipped after the decode.
  if (rows < f.height && (s.mirror[size_t(i) - 1] & 2)) f.top += f.height - rows;
  f.height = std::min(f.height, rows);
  f.offset = x;
  s.slotOf[size_t(i) - 1] = slot + 1;
  s.frameIn[size_t(slot)] = i;
  s.lastUse[size_t(slot)] = ++s.clock;
  // Decoded upright; the record may be flipped already.
  FlipBand(i, s.mirror[size_t(i) - 1]);
  return true;
}

void ucAniGIF::State::CountOutFrom(int32_t k) {
  if (!store_ || k < 2) return;
  while (k <= StoredFrames() && !EnsureDecoded(k)) {
    frames.raw().erase(frames.raw().begin() + (k - 1));
    store_->Forget(k);
    // Composited frames are kept by their numbers, which have just moved.
    SettleCanvas(k - 1);
    DropKeptFrames();
    shownFrame_ = 0;
    if (canvasFrame_ == k) canvasFrame_ = 0;
    else if (canvasFrame_ > k) --canvasFrame_;
  }
}

void ucAniGIF::State::DecodeNextAhead() {
  if (!store_) return;
  FrameStore& s = *store_;
  const int32_t n = StoredFrames();
  if (n < 2 || currentFrame < 1) return;
  const int32_t next = currentFrame < n ? currentFrame + 1 : 1;
  const GifFrame& f = frames(next);
  if (s.Resident(next) || s.undecodable[size_t(next) - 1] || f.width <= 0 || f.height <= 0) return;
  try {
    if (!s.ahead) s.ahead = std::make_unique<DecodeAhead>(s.stream);
    s.ahead->Request(s.spans[size_t(next) - 1]);
  } catch (const std::system_error&) {
    // No thread to be had: the frame is decoded when it is shown.
  }
}

}  // namespace anigif
