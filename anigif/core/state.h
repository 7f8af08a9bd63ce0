// The control's state and its own procedures, behind ucAniGIF's public members. Every
// public member hands over to the state; the state reaches the control back for its
// events and for the component base (Refresh, unit conversion, the host's loop ...).
// Not installed: a host program sees only ucAniGIF.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "anigif/core/array1.h"
#include "anigif/core/records.h"
#include "anigif/core/ucAniGIF.h"
#include "anigif/decode/stream_parser.h"
#include "host/forms/user_control.h"
#include "host/gdi/gdi.h"
#include "host/loop/loop.h"
#include "host/picture/picture.h"
#include "host/props/property_store.h"
#include "host/props/variant_array.h"

namespace anigif {

struct FrameStore;
struct Compositor;

struct ucAniGIF::State {
  explicit State(ucAniGIF& control);
  ~State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // The control this is the state of: its events and its component base.
  ucAniGIF& self;

  // ---- The public members' work (the control's members hand over to these) ----
  host::props::PicturePtr AnimatedGIF();
  void AnimatedGIF(std::shared_ptr<const host::picture::Picture> aGif);
  void AutoSize(bool newValue);
  void Enabled(bool Enable);
  int32_t ActualWidth() const;
  int32_t ActualHeight() const;
  int32_t Stretch() const;
  void Stretch(int32_t newScale);
  void MinFrameDelay(int32_t Delay);
  void Loops(int32_t Count);
  int32_t LoopsRemaining() const;
  int32_t Mirrored() const;
  void Mirrored(int32_t MirrorStyle);
  void DelayAnimation(int32_t Mode);
  void MouseIcon(host::props::PicturePtr MousePic);
  void MouseIconLet(host::props::PicturePtr MousePic);
  void MousePointer(int32_t Pointer);
  int32_t OffsetX() const;
  void OffsetX(int32_t NewOffset);
  int32_t OffsetY() const;
  void OffsetY(int32_t NewOffset);
  uint32_t BackColor() const;
  void BackColor(uint32_t Color);
  int32_t BackStyle() const;
  void BackStyle(int32_t newStyle);
  void SteppedDelay(int32_t newDelay);
  bool LoadAnimatedGIF_File(const std::string& FileName);
  void LoadAnimatedGIF_Remote(const std::string& RemotePath);
  bool LoadAnimatedGIF_Array(const host::props::VariantArray& Bytes);
  bool LoadAnimatedGIF_Bytes(std::vector<uint8_t> Bytes);
  bool LoadAnimatedGIF_Parsed(Array1<uint8_t> Bytes, ParsedStream Parsed, int32_t FrameCount);
  bool GetPalette(int32_t FrameIndex, Array1<uint32_t>& paletteEntries);
  bool SetPalette(int32_t FrameIndex, const Array1<uint32_t>& paletteEntries);
  bool CacheColorTables();
  bool RestoreColorTables(bool bReleaseCache);

  // ---- Notifications from the component base ----
  void Initialize();
  void Terminate();
  void OnClick();
  void OnMouseDown(int button, int shift, float x, float y);
  void OnMouseUp(int button, int shift, float x, float y);
  void OnMouseMove(int button, int shift, float x, float y);
  void OnHitTest(int x, int y, int& hitResult);
  void OnPaint();
  bool OnPaintOverColor(host::gdi::COLORREF beneath);
  void OnResize();
  void OnShow();
  void OnHide();
  void ReadProperties(const host::props::PropertyStore& store);
  void WriteProperties(host::props::PropertyStore& store);
  void OnAsyncReadProgress(host::forms::AsyncProperty& AsyncProp);
  void OnAsyncReadComplete(host::forms::AsyncProperty& AsyncProp);

  // ---- Load pipeline ----
  int32_t LoadGifBytes();
  void ReleaseAnimation();
  void CopyToGifBytes(const std::vector<uint8_t>& source, int32_t start);

  // ---- Parser ----
  int32_t ParseGif();
  // A walk done ahead of the load (LoadAnimatedGIF_Parsed), taken by ParseGif in place
  // of its own.
  std::optional<ParsedStream> preparsed_;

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
                              State* target = nullptr, bool hostCheck = true);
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
    bool sharp = false;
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
  bool sharpScaling_ = false;  // scaled by the nearest pixel, not smoothed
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
