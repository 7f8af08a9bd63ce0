// ucAniGIF: an animated-GIF player that a window places like any other control. It
// takes a GIF from a file, a byte array or a download, and plays it fitted, stretched,
// mirrored or offset, honouring each frame's delay and the stream's loop count.
//
// What a host program calls, in this order (examples/play.cpp does all of it):
//   1. ucAniGIF::Register(), once, before any form that holds the control is built.
//   2. A host::forms::Form built from a FormDesign that lists a ControlDesign of kind
//      ControlKind::User with userType "ucAniGIF", on a display (a window from
//      host::display::CreateSdlDisplay, or a HeadlessDisplay) and a host::loop::MessageLoop.
//   3. form.load(): creates the control, runs form.onLoad, then opens the window. In
//      onLoad (or after load), host::forms::UserControlInstance<anigif::ucAniGIF>(form,
//      "its name") gives the control: set its event handlers (FrameChanged, LoopsEnded,
//      Click, ...) and settings; form.get<host::forms::Control>("its name").move(...)
//      places and sizes it, in twips.
//   4. One of the LoadAnimatedGIF_ methods. File and Array load at once and return
//      whether they did; Remote returns at once and reports through RemoteLoadComplete
//      or RemoteLoadFailure. Playback starts by itself; Action stops, plays, pauses,
//      steps or restarts it.
//   5. loop.run() until the program ends (form.unload() runs form.onUnload first;
//      form.end() ends at once).
// Everything runs on the loop's thread. Event handlers run inside the control's own
// calls, and a handler may destroy the control.
//
// Colours: BackColor is 0x00BBGGRR (0x800000nn for system colour nn); palette entries
// are 0x00RRGGBB. Sizes the control reports to its container are in the container's
// units (twips on a form); everything inside the control is in pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "anigif/core/array1.h"
#include "host/forms/user_control.h"
#include "host/gdi/gdi.h"
#include "host/picture/picture.h"
#include "host/props/variant_array.h"

namespace anigif {

class ParsedGif;

// The catalogue of public members, as a host's property and object browsers list them.
struct MemberInfo {
  enum class Kind { Property, Method, Event };
  Kind kind;
  const char* name;
  const char* access;     // properties: "let, set, get" and the like
  const char* type;
  const char* parameters; // parameter names (setters: the value parameter)
  const char* description;
};
const std::vector<MemberInfo>& Members();

class ucAniGIF : public host::forms::UserControl {
 public:
  ucAniGIF();
  ~ucAniGIF() override;

  // Makes the control known to the form runtime under the type name "ucAniGIF".
  static void Register();

  // The largest logical screen, in pixels, that a load accepts: a stream whose frames
  // spread over more fails to load. A setting of the program hosting the control.
  static inline int64_t canvasPixelBudget = 64'000'000;
  // The memory, in bytes, one control may hold in composited frames kept to paint them
  // again; frames past it are composed afresh each time they are shown.
  static inline int64_t keptFramesBudget = int64_t{16} << 20;
  // The memory, in bytes, that one control may hold in decoded frames. An animation whose
  // frames fit is decoded whole as it loads; a larger one keeps a few frames decoded and
  // decodes each of the others when it is shown, the next one ahead of the clock.
  static inline int64_t frameStripBudget = int64_t{64} << 20;
  // Scaled frames drawn sharp, each pixel a block of the nearest source pixel, instead of
  // smoothed (the default), which blurs pixel art scaled up. A choice of the program
  // hosting the control, not stored with it; takes effect at the next paint.
  bool SharpScaling() const;
  void SharpScaling(bool sharp);

  // ---- Properties ----
  // The frame on show as a picture of its own (its size, its colours as they stand
  // now, its transparent colour, mirrored as shown); none when nothing is loaded.
  host::props::PicturePtr AnimatedGIF();
  // A picture's file bytes become the animation (a GIF picture; anything else empties
  // the control).
  void AnimatedGIF(std::shared_ptr<const host::picture::Picture> aGif);
  // 1-based index of the frame on show; 0 when nothing is loaded.
  int32_t CurrentFrame() const;
  // On: the control takes the size of the scaled animation.
  bool AutoSize() const;
  void AutoSize(bool newValue);
  bool Enabled() const;
  void Enabled(bool Enable);
  // Frames of the loaded animation; 0 when nothing is loaded. Setting it does nothing.
  int32_t FrameCount() const;
  void FrameCount(int32_t nrFrames);
  // Size of the animation's logical screen in the container's units; 0 when empty.
  int32_t ActualWidth() const;
  int32_t ActualHeight() const;
  // 0 natural size; 1 fitted to the control, keeping the proportions (the default);
  // 2 stretched over the control; 3 natural size, shrunk as 1 does when it does not fit;
  // 4 natural size, the control taking that size. Other values are ignored. An animation
  // whose frames build on each other (more than one frame, not all disposed to the
  // background) is drawn through a canvas that fills the whole control whenever it is
  // scaled: give the control the animation's proportions (ActualWidth, ActualHeight).
  int32_t Stretch() const;
  void Stretch(int32_t newScale);
  // Each frame shows for at least this many milliseconds (10..32700; default 50).
  int32_t MinFrameDelay() const;
  void MinFrameDelay(int32_t Delay);
  // Passes to play before playback stops; 0 plays for ever. A load takes the stream's
  // own count.
  int32_t Loops() const;
  void Loops(int32_t Count);
  // Passes still to play; 2147483647 while playing for ever, 0 when nothing is loaded.
  int32_t LoopsRemaining() const;
  // 0 none, 1 left to right, 2 top to bottom, 3 both.
  int32_t Mirrored() const;
  void Mirrored(int32_t MirrorStyle);
  // Reads 0 stopped, 1 playing, 2 paused. Set: 0 stop on frame 1, 1 play, 2 pause,
  // 3 one frame on (paused there), 4 play from frame 1.
  int32_t Action() const;
  void Action(int32_t Act);
  // 0 every frame decoded during the load; 1 frame 1 shown first and the others decoded
  // just after (the default); 2 and 3 as 1, without starting playback once all frames
  // are decoded. Applies from the next load on.
  int32_t DelayAnimation() const;
  void DelayAnimation(int32_t Mode);
  host::props::PicturePtr MouseIcon() const;
  void MouseIcon(host::props::PicturePtr MousePic);     // set: the caller's picture itself
  void MouseIconLet(host::props::PicturePtr MousePic);  // let: the picture's value
  // 0..15, or 99 for MouseIcon.
  int32_t MousePointer() const;
  void MousePointer(int32_t Pointer);
  // Pixels added to the left and top edges of what is drawn.
  int32_t OffsetX() const;
  void OffsetX(int32_t NewOffset);
  int32_t OffsetY() const;
  void OffsetY(int32_t NewOffset);
  // Fills the background when BackStyle is 1.
  uint32_t BackColor() const;
  void BackColor(uint32_t Color);
  // 0 transparent (the container shows where the animation does not draw), 1 opaque.
  int32_t BackStyle() const;
  void BackStyle(int32_t newStyle);
  // A fixed interval in milliseconds for every frame; 0 gives each frame its own delay.
  int32_t SteppedDelay() const;
  void SteppedDelay(int32_t newDelay);

  // ---- Methods ----
  // Each loads a whole stream and replaces what was loaded. A source that cannot deliver
  // a stream (a missing, empty or unreadable file, an array without elements or of 3 or
  // more dimensions, 2 GiB or more) fails like a stream that does not load: false, and
  // the control is left empty.
  bool LoadAnimatedGIF_File(const std::string& FileName);
  // Returns at once; the outcome arrives as RemoteLoadComplete or RemoteLoadFailure
  // (http, https or file addresses). A download still in flight is cancelled: only the
  // newest one is loaded.
  void LoadAnimatedGIF_Remote(const std::string& RemotePath);
  bool LoadAnimatedGIF_Array(const host::props::VariantArray& Bytes);
  // A stream the host has read itself (say a large file, off the loop), taken over as it
  // is rather than copied: the bytes are held once.
  bool LoadAnimatedGIF_Bytes(std::vector<uint8_t> Bytes);
  // A stream the host has read and walked itself, off the loop: loaded without a second
  // walk, which for some streams takes seconds (stream_parser.h).
  bool LoadAnimatedGIF_Parsed(ParsedGif Gif);
  // FrameIndex 0 addresses the global colour table, 1..N the local table of that frame
  // (none when the frame uses the global one). Entries are 0x00RRGGBB. The result comes
  // with bounds 0..count - 1; the entries given are read from their own lower bound on.
  bool GetPalette(int32_t FrameIndex, Array1<uint32_t>& paletteEntries);
  bool SetPalette(int32_t FrameIndex, const Array1<uint32_t>& paletteEntries);
  // Refresh (repaint now) is the component base's.
  // Keeps a copy of every colour table, for RestoreColorTables; false while one is kept.
  bool CacheColorTables();
  bool RestoreColorTables(bool bReleaseCache);

  // ---- Events ----
  std::function<void()> Click;
  std::function<void(int16_t& Button, int16_t& Shift, float& X, float& Y)> MouseDown;
  std::function<void(int16_t& Button, int16_t& Shift, float& X, float& Y)> MouseUp;
  std::function<void(int16_t& Button, int16_t& Shift, float& X, float& Y)> MouseMove;
  // Playback stopped because the loops are used up.
  std::function<void()> LoopsEnded;
  // A frame was shown, by the clock (viaTimer) or by a member. Changes to the
  // arguments are ignored.
  std::function<void(int32_t& FrameIndex, bool& viaTimer)> FrameChanged;
  // A download has arrived and starts like a GIF: its logical size in the container's
  // units. Setting Cancel keeps the current animation; otherwise the download is loaded,
  // and a stream that then fails to load raises RemoteLoadFailure.
  std::function<void(float gifWidth, float gifHeight, bool& Cancel)> RemoteLoadComplete;
  std::function<void()> RemoteLoadFailure;

 private:
  // The state and the procedures behind the members above (anigif/core/state.h, not
  // installed). The project's tests, tools, fuzzer and benchmarks reach them through
  // anigif/core/internals.h.
  struct State;
  friend struct Inside;
  std::unique_ptr<State> s_;

  // ---- Notifications from the component base, each handed to the state ----
  void Initialize() override;
  void Terminate() override;
  void OnClick() override;
  void OnMouseDown(int button, int shift, float x, float y) override;
  void OnMouseUp(int button, int shift, float x, float y) override;
  void OnMouseMove(int button, int shift, float x, float y) override;
  void OnHitTest(int x, int y, int& hitResult) override;
  void OnPaint() override;
  bool OnPaintOverColor(host::gdi::COLORREF beneath) override;
  void OnResize() override;
  void OnShow() override;
  void OnHide() override;
  void ReadProperties(const host::props::PropertyStore& store) override;
  void WriteProperties(host::props::PropertyStore& store) override;
  void OnAsyncReadProgress(host::forms::AsyncProperty& AsyncProp) override;
  void OnAsyncReadComplete(host::forms::AsyncProperty& AsyncProp) override;
};

}  // namespace anigif
