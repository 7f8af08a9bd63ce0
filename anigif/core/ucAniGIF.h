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
#include "anigif/core/records.h"
#include "host/forms/user_control.h"
#include "host/gdi/gdi.h"
#include "host/loop/loop.h"
#include "host/picture/picture.h"
#include "host/props/variant_array.h"

namespace anigif {

struct FrameStore;
struct Compositor;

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

  // ---- Properties ----
  // The frame on show as a picture of its own (its size, its colours as they stand
  // now, its transparent colour, mirrored as shown); none when nothing is loaded.
  host::props::PicturePtr AnimatedGIF();
  // A picture's file bytes become the animation (a GIF picture; anything else empties
  // the control).
  void AnimatedGIF(std::shared_ptr<const host::picture::Picture> aGif);
  // 1-based index of the frame on show; 0 when nothing is loaded.
  int32_t CurrentFrame() const { return currentFrame; }
  // On: the control takes the size of the scaled animation.
  bool AutoSize() const { return (stretchMode & 8) != 0; }
  void AutoSize(bool newValue);
  bool Enabled() const { return UserControl::Enabled(); }
  void Enabled(bool Enable);
  // Frames of the loaded animation; 0 when nothing is loaded. Setting it does nothing.
  int32_t FrameCount() const { return currentFrame == 0 || frames.empty() ? 0 : frames.ubound(); }
  void FrameCount(int32_t nrFrames) { (void)nrFrames; }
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
  int32_t MinFrameDelay() const { return minFrameDelay; }
  void MinFrameDelay(int32_t Delay);
  // Passes to play before playback stops; 0 plays for ever. A load takes the stream's
  // own count.
  int32_t Loops() const { return loopCount; }
  void Loops(int32_t Count);
  // Passes still to play; 2147483647 while playing for ever, 0 when nothing is loaded.
  int32_t LoopsRemaining() const;
  // 0 none, 1 left to right, 2 top to bottom, 3 both.
  int32_t Mirrored() const;
  void Mirrored(int32_t MirrorStyle);
  // Reads 0 stopped, 1 playing, 2 paused. Set: 0 stop on frame 1, 1 play, 2 pause,
  // 3 one frame on (paused there), 4 play from frame 1.
  int32_t Action() const { return playState; }
  void Action(int32_t Act) { RunAction(Act); }
  // 0 every frame decoded during the load; 1 frame 1 shown first and the others decoded
  // just after (the default); 2 and 3 as 1, without starting playback once all frames
  // are decoded. Applies from the next load on.
  int32_t DelayAnimation() const { return delayAnimation; }
  void DelayAnimation(int32_t Mode);
  host::props::PicturePtr MouseIcon() const { return UserControl::MouseIcon(); }
  void MouseIcon(host::props::PicturePtr MousePic);     // set: the caller's picture itself
  void MouseIconLet(host::props::PicturePtr MousePic);  // let: the picture's value
  // 0..15, or 99 for MouseIcon.
  int32_t MousePointer() const { return UserControl::MousePointer(); }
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
  int32_t SteppedDelay() const { return steppedDelay; }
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
  // The control's own procedures and state. The project's tests, tools, fuzzer and
  // benchmarks reach them through anigif/core/internals.h, which is not installed.
  friend struct Inside;

  // ---- Notifications from the component base ----
  void Initialize() override;
  void Terminate() override;
  void OnClick() override;
  void OnMouseDown(int button, int shift, float x, float y) override;
  void OnMouseUp(int button, int shift, float x, float y) override;
  void OnMouseMove(int button, int shift, float x, float y) override;
  void OnHitTest(int x, int y, int& hitResult) override;
  void OnPaint() override;
  void OnResize() override;
  void OnShow() override;
  void OnHide() override;
  void ReadProperties(const host::props::PropertyStore& store) override;
  void WriteProperties(host::props::PropertyStore& store) override;
  void OnAsyncReadProgress(host::forms::AsyncProperty& AsyncProp) override;
  void OnAsyncReadComplete(host::forms::AsyncProperty& AsyncProp) override;

  // ---- Load pipeline ----
  int32_t LoadGifBytes();
  void ReleaseAnimation();
  void CopyToGifBytes(const std::vector<uint8_t>& source, int32_t start);

  // ---- Parser ----
  int32_t ParseGif();

  // ---- Decoder ----
  bool DecodeFrames(bool first);
  bool CreateCanvas(bool withMask);
  static std::unique_ptr<host::picture::Picture> PictureFromBytes(const Array1<uint8_t>& buffer, int32_t n);

  // ---- Frames decoded when needed (the frame store) ----
  // Null while every frame has its band in the strip.
  std::unique_ptr<FrameStore> store_;
  // Makes a strip of a few slots for frames of this size, and the store that fills them.
  bool CreateFrameStore(int32_t frameWidth, int32_t frameHeight);
  // Frame i decoded in the strip, at f.offset, unless it is there already. False when it
  // gives no rows: it is drawn as nothing until CountOutFrom takes it out.
  bool EnsureDecoded(int32_t i);
  // Frames from k on that turn out to give no rows leave the animation, as a damaged
  // frame found while decoding every frame does.
  void CountOutFrom(int32_t k);
  // The frame after the one on show, decoded on the store's thread meanwhile.
  void DecodeNextAhead();
  // Flips frame i's band of the strip in place (1 across, 2 down).
  void FlipBand(int32_t i, int32_t d);

  // ---- Compositing and painting ----
  void ComposeFrame(int32_t frameIndex, bool afterDisplay, std::vector<uint8_t>& savedMask,
                    std::vector<uint8_t>& savedImage);
  bool PaintFrame(int32_t frameIndex, host::gdi::HDC hdc);
  void BlitFrame(int32_t frameRef, host::gdi::HDC hdc, bool stretch, DrawRect rect);
  void ComputeLayout(int32_t& wantedWidth, int32_t& wantedHeight);
  void MirrorFrames(int32_t otherStyle, bool firstOnly, bool includeCanvas);
  // The fill colour, a system colour resolved.
  host::gdi::COLORREF FillColor() const;

  // ---- Clock ----
  bool SetAnimationTimer(bool start, bool delayedDecode);
  int32_t TimerTick(uint32_t window, uint32_t message, int32_t id, uint32_t time);

  // ---- Timer callback route ----
  int32_t CreateTimerCallback(int32_t handlerOrdinal = 1, int32_t argumentCount = 4, int32_t routeNumber = 0,
                              ucAniGIF* target = nullptr, bool hostCheck = true);
  void FreeTimerCallback();
  // Tests set this to make the next route allocation fail.
  static inline bool failRouteAllocation = false;

  // ---- Picture export ----
  // Frame k re-encoded from its band of the strip as a one-image GIF; none when it
  // cannot be (no such frame, no pixels, the loader refuses the stream).
  std::unique_ptr<host::picture::Picture> EncodeFrameGif(int32_t k);

  // ---- Sources ----
  bool FailSource();
  void RaiseRemoteLoadFailure();
  // Counts the sources used, so that a download whose RemoteLoadComplete handler loaded
  // something else does not replace it afterwards.
  uint64_t sourceSerial_ = 0;

  // The host's run-mode flag; false when the host cannot answer.
  bool IsRunMode() const;

  // ---- State, in declared order ----
  uintptr_t callbackBlock = 0;
  int32_t offsetX = 0;
  int32_t offsetY = 0;
  int32_t backStyle = 0;
  int16_t minFrameDelay = 0;
  int16_t loopsRemaining = 0;
  int32_t playState = 0;
  int32_t stretchMode = 0;
  int32_t currentFrame = 0;
  int32_t delayAnimation = 0;
  int32_t mirrorStyle = 0;
  int32_t steppedDelay = 0;
  int16_t windowed = 0;
  FrameStrip frameStrip;
  Canvas canvas;
  // The screen group: cleared together at the start of every load.
  int32_t screenWidth = 0;
  int32_t screenHeight = 0;
  int32_t loopCount = 0;
  float scaleX = 0.0f;
  float scaleY = 0.0f;
  Array1<GifFrame> frames;
  int32_t colorTableCount = 0;
  std::vector<ColorTable> colorTables;
  std::vector<uint32_t> maskColorTable;
  Array1<ImageSpan> imageSpans;
  std::vector<uint32_t> powersOfTwo;
  Array1<uint8_t> gifBytes;
  ColorTableStore cachedColorTables;
  uint32_t timerWindow = 0;
  int32_t timerId = 0;
  int32_t readPos = 0;

  // A 32-bit identity unique among live instances; timer ids derive from it.
  int32_t identity() const { return identity_; }

  struct TimerRoute;
  // loopsRemaining = loopCount. The remaining count is 16-bit: a count beyond it plays as
  // many passes as the field can hold, instead of failing the conversion half-way.
  void ReloadLoops();
  // Both raise FrameChanged: false when its handler destroyed the control.
  bool Rewind();
  bool RunAction(int32_t code);
  static void ReleaseSelected(host::gdi::HDC& hdc, host::gdi::HBITMAP& hBitmap, host::gdi::HBITMAP& hOldBitmap);
  // Frames the parser stored, whether or not anything is on show yet.
  int32_t StoredFrames() const { return frames.empty() ? 0 : frames.ubound(); }
  // The timer procedure handed to the loop: delivers expiries through the current route.
  host::loop::TimerProc RouteProc() const;
  bool ShowFirstFrame(bool runMode, int32_t n);
  void FinishDecode();
  // Decodes frames 2..N now when the delayed decode is still waiting, for members that
  // need them. False when a handler raised on the way destroyed the control.
  bool FinishPendingDecode();
  // False when the loader makes nothing of the frame.
  bool DecodeFrame(int32_t i);
  int32_t FrameInterval(int32_t frame) const;
  // The compositor's steps on the control's canvas and strip.
  Compositor Compositing();
  // Palette access: the table a FrameIndex addresses, or none.
  ColorTable* AddressedTable(int32_t FrameIndex);
  // Colours changed under pixels the canvas already holds (SetPalette, RestoreColorTables):
  // the strip's loaded table is stale, and the next paint rebuilds the canvas from frame 1
  // up to the frame it draws. A cache of composited frames must be dropped on this call too.
  void ColorsChanged();
  bool canvasStale_ = false;

  void Repaint();
  bool RaiseFrameChanged(int32_t frameIndex, bool viaTimer);
  std::shared_ptr<TimerRoute> route_;
  using MouseEvent = std::function<void(int16_t&, int16_t&, float&, float&)>;
  void RaiseMouse(const MouseEvent& source, int button, int shift, float x, float y);

  // ---- Liveness: an event handler may destroy the control ----
  // Code that goes on after raising an event, or after a call that may raise one, takes
  // a Watch first and touches nothing of the instance once the watch reads false.
  class Watch {
   public:
    explicit Watch(std::shared_ptr<const bool> alive) : alive_(std::move(alive)) {}
    explicit operator bool() const { return *alive_; }

   private:
    std::shared_ptr<const bool> alive_;
  };
  Watch Watched() const { return Watch(alive_); }
  // Raises an event through a copy of its handler, so that a handler that destroys the
  // control does not free itself mid-call. False when the control did not survive it.
  template <typename... Params, typename... Args>
  bool Raise(const std::function<void(Params...)>& event, Args&&... args) {
    const auto handler = event;
    const Watch watch = Watched();
    if (handler) handler(std::forward<Args>(args)...);
    return bool(watch);
  }
  // Cleared when the instance goes away.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  // The part of the canvas drawn since it was last cleared (empty when right <= left);
  // elsewhere it is transparent black, and clearing it again would be needless.
  host::gdi::Rect canvasDrawn;
  int32_t identity_;

  // ---- Composited frames kept, and the picture on screen ----
  bool OnPaintOverColor(host::gdi::COLORREF beneath) override;
  // Frame i as shown (the canvas once frame i is drawn in, composed in order from frame
  // 1), and the areas of the canvas where it differs from the kept frame changedFrom.
  struct KeptFrame {
    host::gdi::HBITMAP image = nullptr, mask = nullptr;
    host::gdi::Rect drawn;
    int32_t changedFrom = 0;
    std::vector<host::gdi::Rect> changed;
  };
  // What the control's picture on screen depends on besides the frame.
  struct ShownKey {
    float scaleX = 0, scaleY = 0;
    int32_t offsetX = 0, offsetY = 0, width = 0, height = 0, backStyle = 0, windowed = 0;
    uint32_t backColor = 0;
    uint64_t kept = 0;
    bool operator==(const ShownKey&) const = default;
  };
  std::vector<KeptFrame> kept_;  // frame i at i - 1
  host::gdi::HDC keptDC_ = nullptr;
  host::gdi::HBITMAP keptOld_ = nullptr;
  int64_t keptBytes_ = 0;
  uint64_t keptGeneration_ = 0;
  int32_t canvasFrame_ = 0;  // the canvas holds what painting frame c in order left; 0 unknown
  int32_t drawKept_ = 0;     // BlitFrame draws this kept frame instead of the canvas
  const host::gdi::COLORREF* beneath_ = nullptr;  // painted over this colour, not filled
  int32_t shownFrame_ = 0;   // on screen over the whole control with shownKey_; 0 unknown
  ShownKey shownKey_;
  bool ownRefresh_ = false;
  // The host is applying a size the layout asked for: its nested Resize does nothing.
  bool resizing_ = false;
  // Frame 1 was flipped ahead of the others, which the next MirrorFrames flips alone.
  bool firstFrameMirrored_ = false;
  bool Kept(int32_t i) const { return i >= 1 && size_t(i) <= kept_.size() && kept_[size_t(i) - 1].image; }
  void KeepFrame(int32_t i);
  void DropKeptFrames();
  bool RestoreCanvas(int32_t k);
  void SettleCanvas(int32_t shown);
  static constexpr int32_t kChangeBand = 16, kChangeGap = 16, kFilterReach = 2;  // canvas pixels
  std::vector<host::gdi::Rect> ChangedAreas(int32_t from, int32_t to) const;
  ShownKey CurrentShownKey() const;
  void NoteShown(int32_t frameIndex);
  void RepaintChange();
};

}  // namespace anigif
