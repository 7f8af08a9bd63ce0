// Persisted settings (the control's own keys) and the shown and hidden handlers.
#include <algorithm>
#include <limits>

#include "anigif/core/state.h"
#include "host/error.h"
#include "host/props/property_store.h"

namespace anigif {

using host::props::ByteArray;
using host::props::PicturePtr;
using host::props::PropertyStore;

void ucAniGIF::State::WriteProperties(PropertyStore& store) {
  ByteArray gif;
  gif.lowerBound = gifBytes.lbound();
  gif.bytes = gifBytes.raw();
  store.write("GIF", gif);
  store.write("Delay", minFrameDelay, int16_t{50});
  store.write("Stretch", stretchMode, int32_t{1});
  store.write("Loops", loopCount, int32_t{0});
  store.write("DelayLoad", delayAnimation, int32_t{1});
  store.write("Mirror", Mirrored(), int32_t{0});
  store.write("MouseIcon", self.MouseIcon(), PicturePtr{});
  store.write("MousePointer", self.MousePointer(), int16_t{0});
  store.write("Enabled", self.Enabled(), true);
  store.write("OffsetX", offsetX, int32_t{0});
  store.write("OffsetY", offsetY, int32_t{0});
  store.write("BkgFill", int32_t(self.UserControl::BackColor()), int32_t(0x8000000F));
  store.write("BkgUsed", backStyle, int32_t{0});
  store.write("StepDelay", steppedDelay, int32_t{0});
}

namespace {

// A stored value of the wrong type, or one its field or the component base cannot
// take, reads as the key's default, as a missing key does: one bad value must not end
// the restore half-way.
template <typename Read, typename T>
T Stored(Read read, T fallback) {
  try {
    return read();
  } catch (const host::Error&) {
    return fallback;
  }
}

}  // namespace

void ucAniGIF::State::ReadProperties(const PropertyStore& store) {
  ByteArray current;
  current.lowerBound = gifBytes.lbound();
  current.bytes = gifBytes.raw();
  ByteArray gif = Stored([&] { return store.readBytes("GIF", current); }, current);
  // An array whose last position lies beyond the 32-bit range cannot be indexed.
  auto upper = [](const ByteArray& a) { return int64_t(a.lowerBound) + int64_t(a.bytes.size()) - 1; };
  if (upper(gif) > INT32_MAX) gif = current;
  // The stored array replaces gifBytes unchanged, with its own bounds.
  if (gif.bytes.empty()) {
    gifBytes.erase();
  } else {
    gifBytes.assign(gif.lowerBound, std::move(gif.bytes));
  }
  // A delay beyond the 16-bit field is held at its nearest end; a negative one would
  // take away the floor under frames without a delay, and reads as the setter takes it.
  const int32_t delay = Stored([&] { return store.readInt32("Delay", minFrameDelay); }, int32_t(minFrameDelay));
  minFrameDelay = int16_t(delay < 0 ? 10 : std::min(delay, int32_t(INT16_MAX)));
  auto readInt32 = [&](const char* key, int32_t fallback) {
    return Stored([&] { return store.readInt32(key, fallback); }, fallback);
  };
  stretchMode = readInt32("Stretch", 1);
  delayAnimation = readInt32("DelayLoad", 1);
  if (delayAnimation == -1) delayAnimation = 1;
  mirrorStyle = readInt32("Mirror", 0);
  // Straight into the component base: no setter of ours runs during a restore.
  self.UserControl::Enabled(Stored([&] { return store.readBool("Enabled", true); }, true));
  self.UserControl::MouseIcon(Stored([&] { return store.readPicture("MouseIcon", nullptr); }, PicturePtr{}));
  try {
    self.UserControl::MousePointer(store.readInt16("MousePointer", 0));
  } catch (const host::Error&) {
    self.UserControl::MousePointer(0);
  }
  const uint32_t defaultBack = 0x8000000F;
  try {
    self.UserControl::BackColor(uint32_t(store.readInt32("BkgFill", int32_t(defaultBack))));
  } catch (const host::Error&) {
    self.UserControl::BackColor(defaultBack);
  }
  backStyle = readInt32("BkgUsed", 0);
  // A negative step would arm a timer for some 49 days; the setter's reading is 0.
  steppedDelay = std::max(readInt32("StepDelay", 0), 0);
  offsetX = readInt32("OffsetX", 0);
  offsetY = readInt32("OffsetY", 0);
  const Watch alive = Watched();  // the load may raise FrameChanged
  if (LoadGifBytes() != 0 && alive) {
    loopCount = readInt32("Loops", 0);
    ReloadLoops();
  }
}

void ucAniGIF::State::OnShow() {
  if (self.hWnd() != 0 && !windowed) {
    windowed = -1;
    self.UserControl::BackStyle(1);
  }
  if (scaleX == 0.0f) {
    int32_t w = 0, h = 0;
    ComputeLayout(w, h);
  }
  if (playState == 2) SetAnimationTimer(true, false);
}

void ucAniGIF::State::OnHide() { self.Action(2); }

}  // namespace anigif
