// The public members' catalogue and the simple accessors.
#include <cmath>
#include <cstdlib>
#include <limits>

#include "anigif/core/state.h"
#include "host/error.h"

namespace anigif {

// Builds the catalogue on the first call and hands back the same vector on every later call; C++
// initializes a function-local static once, even when callers race. Each entry gives, in order,
// the kind, the member name, its accessors, its type, its parameter names and its description.
const std::vector<MemberInfo>& Members() {
  using K = MemberInfo::Kind;
  static const std::vector<MemberInfo> members = {
      {K::Property, "AnimatedGIF", "let, set, get", "picture", "aGif", "Returns/sets a graphic to be displayed in a control"},
      {K::Property, "CurrentFrame", "get", "32-bit", "", "Returns the current frame"},
      {K::Property, "AutoSize", "let, get", "boolean", "newValue", "Resizes the control to the dimensions of the scaled image"},
      {K::Property, "Enabled", "let, get", "boolean", "Enable", "Returns/sets a value that determines whether an object can respond to user-generated events"},
      {K::Property, "FrameCount", "let, get", "32-bit", "nrFrames", "Returns the number of frames within the GIF"},
      {K::Property, "ActualWidth", "get", "32-bit", "", "Original width of the overall GIF image"},
      {K::Property, "ActualHeight", "get", "32-bit", "", "Original height of the overall GIF image"},
      {K::Property, "Stretch", "let, get", "32-bit", "newScale", "Returns/sets a value that determines whether a graphic resizes to fit the size of an Image control"},
      {K::Property, "MinFrameDelay", "let, get", "32-bit", "Delay", "The minimum number of milliseconds a frame will remain before it is replaced."},
      {K::Property, "Loops", "let, get", "32-bit", "Count", "The number of loops that will occur before animation stops. Zero will loop infintely"},
      {K::Property, "LoopsRemaining", "get", "32-bit", "", "Returns remaining number of loops before animation terminates"},
      {K::Property, "Mirrored", "let, get", "32-bit", "MirrorStyle", "Mirrors images either horizontally or vertically"},
      {K::Property, "Action", "let, get", "32-bit", "Act", "Start, Stop and Pause animation"},
      {K::Property, "DelayAnimation", "let, get", "32-bit", "Mode", "During runtime, animation is paused until the first frame is loaded and displayed"},
      {K::Property, "MouseIcon", "let, set, get", "picture", "MousePic", "Sets a custom mouse icon"},
      {K::Property, "MousePointer", "let, get", "32-bit", "Pointer", "Returns/sets the type of mouse pointer displayed when over part of an object"},
      {K::Property, "OffsetX", "let, get", "32-bit", "NewOffset", "Adjusts left edge of rendered frame by n pixels"},
      {K::Property, "OffsetY", "let, get", "32-bit", "NewOffset", "Adjusts top edge of rendered frame by n pixels"},
      {K::Property, "BackColor", "let, get", "32-bit", "Color", "Returns/sets the background color used to display graphics in an object"},
      {K::Property, "BackStyle", "let, get", "32-bit", "newStyle", "Indicates whether the background is transparent or opaque"},
      {K::Property, "SteppedDelay", "let, get", "32-bit", "newDelay", "Forces all frames to be rendered by the value provided. Zero erases SteppedDelay"},
      {K::Method, "LoadAnimatedGIF_File", "", "boolean", "FileName", "Optional method to assign a GIF"},
      {K::Method, "LoadAnimatedGIF_Remote", "", "", "RemotePath", "Optional method to assign a GIF"},
      {K::Method, "LoadAnimatedGIF_Array", "", "boolean", "Bytes", "Optional method to assign a GIF"},
      {K::Method, "GetPalette", "", "boolean", "FrameIndex, paletteEntries", "Returns palette entries for a selected frame"},
      {K::Method, "SetPalette", "", "boolean", "FrameIndex, paletteEntries", "Sets palette entries for a selected frame"},
      {K::Method, "Refresh", "", "", "", "Forces a complete repaint of a object"},
      {K::Method, "CacheColorTables", "", "boolean", "", "Have control save GIF color tables in preparation of callig SetPalette and later restoring original palette"},
      {K::Method, "RestoreColorTables", "", "boolean", "bReleaseCache", "Restores GIF color tables to those cached from CacheColorTables"},
      {K::Event, "Click", "", "", "", "Occurs when the user presses and then releases a mouse button over an object"},
      {K::Event, "MouseDown", "", "", "Button, Shift, X, Y", "Occurs when the user presses the mouse button while an object has the focus"},
      {K::Event, "MouseUp", "", "", "Button, Shift, X, Y", "Occurs when the user releases the mouse button while an object has the focus"},
      {K::Event, "MouseMove", "", "", "Button, Shift, X, Y", "Occurs when the user moves the mouse"},
      {K::Event, "LoopsEnded", "", "", "", "Event that occurs when all loops for the GIF have terminated"},
      {K::Event, "FrameChanged", "", "", "FrameIndex, viaTimer", "Event that occurs when any frame is rendered manually or via a timer"},
      {K::Event, "RemoteLoadComplete", "", "", "gifWidth, gifHeight, Cancel", "Event that occurs when a remotely loaded GIF has been validated"},
      {K::Event, "RemoteLoadFailure", "", "", "", "Event that occurs when a remotely loaded GIF failed to be read"},
  };
  return members;
}

// Bit 8 of stretchMode holds AutoSize. The early return guarantees the bit differs from newValue,
// so the XOR flips exactly that bit: a stretchMode of 1 becomes 9 when turned on, and 9 becomes 1
// when turned off. Only turning it on re-runs the resize; PropertyChanged fires either way.
void ucAniGIF::State::AutoSize(bool newValue) {
  if (newValue == self.AutoSize()) return;
  stretchMode ^= 8;
  if (newValue) OnResize();
  self.PropertyChanged("AutoSize");
}

// Returns 0 while no frame is on show (currentFrame 0). Otherwise the GIF's screen width in pixels
// is converted with ScaleXToContainer and floored, so a result of 99.7 reads as 99.
int32_t ucAniGIF::State::ActualWidth() const {
  if (currentFrame == 0) return 0;
  return int32_t(std::floor(self.ScaleXToContainer(float(screenWidth))));
}

// Same as ActualWidth, on the screen height and the vertical scale.
int32_t ucAniGIF::State::ActualHeight() const {
  if (currentFrame == 0) return 0;
  return int32_t(std::floor(self.ScaleYToContainer(float(screenHeight))));
}

// Clamping to 10..32700 before the 16-bit cast keeps the narrowing from wrapping: 5 stores 10 and
// 40000 stores 32700. The change is announced under "Delay", the key WriteProperties persists it
// as.
void ucAniGIF::State::MinFrameDelay(int32_t Delay) {
  const int16_t value = int16_t(std::clamp(Delay, 10, 32700));
  if (value == minFrameDelay) return;
  minFrameDelay = value;
  self.PropertyChanged("Delay");
}

// The equality test uses the signed input, so setting -3 while loopCount is 3 still passes, stores
// 3 and reloads the remaining count. INT32_MIN has no positive magnitude, and std::abs on it would
// overflow, so it throws before anything changes.
void ucAniGIF::State::Loops(int32_t Count) {
  if (Count == loopCount) return;
  if (Count == std::numeric_limits<int32_t>::min())
    throw host::Error(host::kErrOverflow, "ucAniGIF", "Overflow");  // nothing stored
  loopCount = std::abs(Count);
  ReloadLoops();
  self.PropertyChanged("Loops");
}

// 0 while nothing is on show. A loopCount of 0 means endless play and reads as INT32_MAX;
// otherwise the 16-bit remaining count is widened.
int32_t ucAniGIF::State::LoopsRemaining() const {
  if (currentFrame == 0) return 0;
  if (loopCount == 0) return std::numeric_limits<int32_t>::max();
  return loopsRemaining;
}

// Only modes 0..3 are taken; any other value, or the current one, is ignored without an error or a
// change event.
void ucAniGIF::State::DelayAnimation(int32_t Mode) {
  if (Mode < 0 || Mode > 3 || Mode == delayAnimation) return;
  delayAnimation = Mode;
  self.PropertyChanged("DelayAnimation");
}

// Negative values store 0, which clears the step. There is no equality check, so PropertyChanged
// fires even when the value is unchanged, unlike the other setters here.
void ucAniGIF::State::SteppedDelay(int32_t newDelay) {
  steppedDelay = newDelay < 0 ? 0 : newDelay;
  self.PropertyChanged("SteppedDelay");
}

}  // namespace anigif
