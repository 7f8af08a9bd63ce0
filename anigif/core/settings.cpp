// Persisted settings (the control's own keys) and the shown and hidden handlers.
#include <algorithm>
#include <limits>

#include "anigif/core/ucAniGIF.h"
#include "host/error.h"
#include "host/props/property_store.h"

namespace anigif {

using host::props::ByteArray;
using host::props::PicturePtr;
using host::props::PropertyStore;

void ucAniGIF::WriteProperties(PropertyStore& store) {
  ByteArray gif;
  gif.lowerBound = gifBytes.lbound();
  gif.bytes = gifBytes.raw();
  store.write("GIF", gif);
  store.write("Delay", minFrameDelay, int16_t{50});
  store.write("Stretch", stretchMode, int32_t{1});
  store.write("Loops", loopCount, int32_t{0});
  store.write("DelayLoad", delayAnimation, int32_t{1});
  store.write("Mirror", Mirrored(), int32_t{0});
  store.write("MouseIcon", MouseIcon(), PicturePtr{});
  store.write("MousePointer", MousePointer(), int16_t{0});
  store.write("Enabled", Enabled(), true);
  store.write("OffsetX", offsetX, int32_t{0});
  store.write("OffsetY", offsetY, int32_t{0});
  store.write("BkgFill", int32_t(UserControl::BackColor()), int32_t(0x8000000F));
  store.write("BkgUsed", backStyle, int32_t{0});
  store.write("StepDelay", steppedDelay, int32_t{0});
}

void ucAniGIF::ReadProperties(const PropertyStore& store) {
  ByteArray current;
  current.lowerBound = gifBytes.lbound();
  current.bytes = gifBytes.raw();
  const ByteArray gif = store.readBytes("GIF", current);
  // The stored array replaces gifBytes unchanged, with its own bounds.
  if (gif.bytes.empty()) {
    gifBytes.erase();
  } else {
    gifBytes.resize(gif.lowerBound + int32_t(gif.bytes.size()) - 1, gif.lowerBound);
    gifBytes.raw() = gif.bytes;
  }
  // A stored value beyond the 16-bit field is held at its nearest end instead of
  // breaking off the restore half-way.
  minFrameDelay = int16_t(std::clamp(store.readInt32("Delay", minFrameDelay), int32_t(INT16_MIN), int32_t(INT16_MAX)));
  stretchMode = store.readInt32("Stretch", 1);
  delayAnimation = store.readInt32("DelayLoad", 1);
  if (delayAnimation == -1) delayAnimation = 1;
  mirrorStyle = store.readInt32("Mirror", 0);
  // Straight into the component base: no setter of ours runs during a restore.
  UserControl::Enabled(store.readBool("Enabled", true));
  UserControl::MouseIcon(store.readPicture("MouseIcon", nullptr));
  try {
    UserControl::MousePointer(store.readInt16("MousePointer", 0));
  } catch (const host::Error&) {
    // A kind the base does not know leaves the default pointer.
  }
  UserControl::BackColor(uint32_t(store.readInt32("BkgFill", int32_t(0x8000000F))));
  backStyle = store.readInt32("BkgUsed", 0);
  steppedDelay = store.readInt32("StepDelay", 0);
  offsetX = store.readInt32("OffsetX", 0);
  offsetY = store.readInt32("OffsetY", 0);
  const Watch alive = Watched();  // the load may raise FrameChanged
  if (LoadGifBytes() != 0 && alive) {
    loopCount = store.readInt32("Loops", 0);
    ReloadLoops();
  }
}

void ucAniGIF::OnShow() {
  if (hWnd() != 0 && !windowed) {
    windowed = -1;
    UserControl::BackStyle(1);
  }
  if (scaleX == 0.0f) {
    int32_t w = 0, h = 0;
    ComputeLayout(w, h);
  }
  if (playState == 2) SetAnimationTimer(true, false);
}

void ucAniGIF::OnHide() { Action(2); }

}  // namespace anigif
